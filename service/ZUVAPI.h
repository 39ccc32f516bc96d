// CZUVAPI: the service client, one per toolbar (plus short-lived ones for error reports).
//
// Sections of the class, by source file:
//   - request signing and encoding (ZUVAPISign.cpp): nonces, the witness MAC, target
//     encryption, Base64, URL escaping and the common request suffix;
//   - the object itself (ZUVAPI.cpp): construction, the witness identity members.
// The request engine, registration, queries, notices, the update check and pending
// testimonies join as sections of their own; the signing section and ZUVCrypto.* came with
// the reference service's branch and keep their interface as declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CZUVBar;
class CZUVSearch;

class CZUVAPI {
 public:
  CZUVAPI(CZUVBar* bar, CZUVSearch* search);
  ~CZUVAPI();
  CZUVAPI(const CZUVAPI&) = delete;
  CZUVAPI& operator=(const CZUVAPI&) = delete;

  // --- Request signing and encoding (ZUVAPISign.cpp) -----------------------------------
  static constexpr wchar_t kVersionNumber[] = L"20090130";
  static constexpr uint32_t kVersion = 20090130;
  static constexpr size_t kMacSize = 20;
  static constexpr size_t kWitnessLength = 40;

  // A fresh nonce: 40 lowercase hex digits of a digest over a new GUID, the tick count,
  // the process, thread and object, and the version.
  bool GetNonce(std::wstring& nonce);
  static void BinToHex(std::wstring& text, const uint8_t bytes[kMacSize]);
  // No validation: the caller hands 40 lowercase hex digits.
  static void HexToBin(uint8_t bytes[kMacSize], const std::wstring& text);
  // HMAC-SHA1 of the single-byte form of `data` under the witness key.
  bool ComputeWitnessMAC(const std::wstring& data, uint8_t mac[kMacSize]);
  bool Authenticate(const std::wstring& data, std::wstring& text);
  // Appends "&auth=" and the MAC of everything before it.
  bool AuthenticateQuery(std::wstring& query);
  // RC4 under HMAC-SHA1(witness key, nonce), then Base64 without padding.
  bool Encrypt(std::wstring& text, const std::wstring& nonce);
  static bool Encode(const uint8_t* bytes, size_t count, std::wstring& text);
  static bool Escape(std::wstring& text);
  static bool Unescape(std::wstring& text);
  // "&lang=<string 101>" when the string table has it, then "&version=msie-20090130".
  static void AppendCommonParameters(std::wstring& url);

 protected:
  // --- The object (ZUVAPI.cpp) ---------------------------------------------------------
  // Not owned; may be null (the error report's client has neither).
  CZUVBar* bar_ = nullptr;
  CZUVSearch* search_ = nullptr;
  // The identity as cached from the registry; 40 characters each when registered. Read by
  // the signing section; only the browser thread that owns the object touches them.
  std::wstring witnessId_;
  std::wstring witnessKey_;
};
