// The per-user data protection of secrets kept in the registry (the witness key).
//
// A protected value is "zuvdp1:" + Base64 of (12-byte IV | AES-256-GCM ciphertext | 16-byte
// tag), keyed by 32 random bytes in the file "protect.key" in the profile folder, readable by
// the user only (0600), made on first use. The value's purpose (its registry name; for the
// witness key also the identifier it belongs to) is bound into the tag, so a protected value
// does not decrypt under another purpose. No secret or key
// ever reaches the trace.
#pragma once

#include <string>

// Encrypts `plain` for storing under `purpose`.
bool ZUVProtectData(const std::wstring& plain, const std::wstring& purpose, std::wstring& stored);

// The clear text of a stored value. A value without the protected prefix is taken as it is
// (values written before protection existed); a protected one that does not decrypt fails.
bool ZUVUnprotectData(const std::wstring& stored, const std::wstring& purpose, std::wstring& plain);

// True when `stored` has the protected form.
bool ZUVIsProtected(const std::wstring& stored);
