// The target operations of CZUVCache: URL to target (GetHostName and its host-name rules),
// shared-hosting paths (EncodeTarget, GetSharedLevel, BuildPath), Base32, display
// (DecodeTarget) and normalization (NormalizeTarget).
#include <algorithm>
#include <memory>
#include <string_view>

#include "cache/ZUVCache.h"
#include "cache/ZUVUrl.h"
#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"

namespace {

constexpr wchar_t kBase32[] = L"abcdefghijklmnopqrstuvwxyz234567";

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring_view Trim(std::wstring_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void LowerAsciiLetters(std::wstring& text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c += 32;
  }
}

int Base32Value(wchar_t c) {
  if (c >= L'a' && c <= L'z') return c - L'a';
  if (c >= L'2' && c <= L'7') return c - L'2' + 26;
  return -1;
}

bool IsAscii(const std::wstring& text) {
  for (wchar_t c : text) {
    if (static_cast<uint32_t>(c) >= 0x80) return false;
  }
  return true;
}

// IDNA ToASCII of a whole name. Name preparation can turn one character into several,
// dots among them (U+FE30 becomes ".."), and the result would then split into other labels
// when converted again; such a name is refused, so that a normalized target stays as it is.
bool IdnToAscii(const zuv::platform::IdnConverter& idn, const std::wstring& name,
                std::wstring& ascii, uint32_t& error) {
  if (!idn.ToAscii(name, ascii, error)) return false;
  if (IsAscii(name)) return true;  // ASCII labels pass through unchanged
  std::wstring again;
  if (idn.ToAscii(ascii, again, error) && again == ascii) return true;
  error = zuv::platform::ERROR_INVALID_NAME;
  return false;
}

}  // namespace

bool CZUVCache::GetHostName(const std::wstring& url, std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVCache::GetHostName(\"%s\")\n", url);
    if (url.empty()) return false;
    ZUVCrackedUrl parts;
    if (!ZUVCrackUrl(url, parts)) {
      ZUV_TRACE(L"CZUVCache::GetHostName: CrackUrl failed for \"%s\"\n", url);
      return false;
    }
    if (!ZUVIsHostScheme(parts.scheme)) {
      ZUV_TRACE(L"CZUVCache::GetHostName: unsupported scheme for \"%s\"\n", url);
      return false;
    }
    target = parts.host;
    LowerAsciiLetters(target);
    while (!target.empty() && target.back() == L'.') target.pop_back();
    // find_first_not_of answers npos for a host made only of dots, and the whole host is erased.
    size_t dots = target.find_first_not_of(L'.');
    target.erase(0, dots == std::wstring::npos ? target.size() : dots);
    while (IsEquivalentHostName(target) && CutHostName(target)) {
    }
    // A path of "/" or none leaves the bare host as the target; an empty host still answers true.
    if (target.empty() || parts.path.size() < 2) return true;
    // The host is passed as both input and output; EncodeTarget copies it before writing.
    return EncodeTarget(target, parts.path, target);
  }
  ZUV_CATCH_ALL(L"CZUVCache::GetHostName", false)
}

bool CZUVCache::IsEquivalentHostName(const std::wstring& host) {
  ZUV_TRACE(L"CZUVCache::IsEquivalentHostName(\"%s\")\n", host);
  if (host.size() < 5) return false;
  size_t dots = 0;
  for (size_t i = 0; i + 1 < host.size(); ++i) dots += host[i] == L'.';
  if (dots < 2) return false;
  return host[0] == L'w' && host[1] == L'w' && host[2] == L'w' &&
         (host[3] == L'.' || (host[3] >= L'0' && host[3] <= L'9'));
}

// This answers false when there is no dot left to cut after, which ends the caller's loop.
bool CZUVCache::CutHostName(std::wstring& host) {
  ZUV_TRACE(L"CZUVCache::CutHostName(\"%s\")\n", host);
  size_t dot = host.find(L'.');
  if (host.empty() || dot == std::wstring::npos) return false;
  host.erase(0, dot + 1);
  return true;
}

// EncodeTarget answers true with the plain host as the target whenever the path has no listed
// prefix. The query, fragment and surrounding space are cut first, and components are the
// non-empty segments between slashes.
bool CZUVCache::EncodeTarget(const std::wstring& host, const std::wstring& path,
                             std::wstring& target) {
  try {
    ZUV_TRACE(L"CZUVCache::EncodeTarget(\"%s\", \"%s\")\n", host, path);
    if (host.empty() || path.empty()) return false;
    const std::wstring plain = host;  // `target` may alias `host`
    target = plain;
    std::wstring_view p(path);
    // With no '?', find answers npos and substr(0, npos) keeps the whole path.
    p = p.substr(0, p.find(L'?'));
    p = Trim(p.substr(0, p.find(L'#')));
    if (p.size() < 2 || p[0] != L'/') return true;

    std::vector<std::wstring> components;
    // Empty segments from "//" are skipped, and start = end + 1 passes the end to stop the loop.
    for (size_t start = 0; start < p.size();) {
      size_t end = std::min(p.find(L'/', start), p.size());
      if (end > start) components.emplace_back(p.substr(start, end - start));
      start = end + 1;
    }
    if (components.empty()) return true;

    if (p.back() != L'/') {
      size_t last = p.find_last_of(L"./");
      // A last segment that looks like a file is dropped. In "/dir/page.html" the last dot has 4
      // characters after it (at most 6), so "page.html" goes. In "/a.b/c" the last of ". or /" is
      // a slash, and "c" stays.
      if (last != std::wstring_view::npos && last > 0 && p[last] == L'.' && p.size() - last - 1 <= 6) {
        components.pop_back();
      }
    }

    // Longest listed prefix first: host/c1/.../ck for k = all .. 1, then the host alone.
    int level = 0;
    std::wstring candidate;
    // The decrement happens in the test, so the first round has k = components.size() and the last
    // has k = 0, which is the host alone.
    for (size_t k = components.size() + 1; k-- > 0 && level == 0;) {
      candidate.assign(plain);
      for (size_t i = 0; i < k; ++i) {
        candidate += L'/';
        candidate += components[i];
      }
      level = GetSharedLevel(candidate);
    }
    // Level 0 means no candidate is listed.
    if (level <= 0) return true;

    std::wstring encoded;
    // This joins the first `level` components. For example, "host/users" listed at level 2 with
    // path "/users/alice/x" encodes "users/alice"; a level above the component count stops at the
    // last one.
    BuildPath(components, static_cast<size_t>(level), encoded);
    if (!EncodeBase32(encoded)) return false;
    // The Base32 alphabet has no dot, so the first dot after "_p_" always separates the encoded
    // path from the host.
    target = L"_p_" + encoded + L"." + plain;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::EncodeTarget", false)
}

bool CZUVCache::BuildPath(const std::vector<std::wstring>& components, size_t count,
                          std::wstring& path) {
  path.clear();
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) path += L'/';
    path += components[i];
  }
  return true;
}

int CZUVCache::GetSharedLevel(const std::wstring& text) {
  try {
    // call_once loads the table only on the first use; if LoadSharedTable throws, the flag stays
    // unset and a later call tries again.
    std::call_once(sharedOnce_, [this] { LoadSharedTable(); });
    auto it = shared_.find(text);
    return it == shared_.end() ? 0 : it->second;
  }
  ZUV_CATCH_ALL(L"CZUVCache::GetSharedLevel", 0)
}

// The settings values "1" to "8" hold comma-separated entries. Each trimmed, non-empty entry maps
// to its level, and an entry listed twice keeps the higher level because later levels overwrite
// earlier ones.
void CZUVCache::LoadSharedTable() {
  CZUVPrefs prefs(ZUV_KEY_SHARED);
  for (int level = 1; level <= 8; ++level) {
    std::wstring list;
    if (!prefs.GetStr(std::to_wstring(level), list)) continue;
    // Using <= reads the item after the last comma; a trailing comma yields an empty item, which
    // is skipped.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(L',', start);
      if (end == std::wstring::npos) end = list.size();
      std::wstring item(Trim(std::wstring_view(list).substr(start, end - start)));
      if (!item.empty()) shared_[item] = level;
      start = end + 1;
    }
  }
}

// EncodeBase32 encodes the UTF-8 bytes five bits at a time, most significant bits first, with no
// padding. For example "a" (0x61, 01100001) gives 01100 = 12 'm', then the remaining 001 shifted
// to 00100 = 4 'e', so the result is "me".
bool CZUVCache::EncodeBase32(std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVCache::EncodeBase32(\"%s\")\n", text);
    std::string bytes;
    if (!text.empty() && !ZUVUCS2ToUTF8(text, bytes)) return false;
    std::wstring out;
    // The reserve is ceil(8n/5) characters for n bytes.
    out.reserve((bytes.size() * 8 + 4) / 5);
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
      buffer = (buffer << 8) | b;
      bits += 8;
      while (bits >= 5) {
        bits -= 5;
        out += kBase32[(buffer >> bits) & 31];
      }
    }
    if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 31];
    text = std::move(out);
    ZUV_TRACE(L"CZUVCache::EncodeBase32: encoded to \"%s\"\n", text);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::EncodeBase32", false)
}

bool CZUVCache::DecodeBase32(std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVCache::DecodeBase32(\"%s\")\n", text);
    std::wstring bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (wchar_t c : text) {
      int value = Base32Value(c);
      if (value < 0) return false;
      buffer = (buffer << 5) | static_cast<uint32_t>(value);
      bits += 5;
      if (bits >= 8) {
        bits -= 8;
        // Each byte is held in one wchar_t until ZUVDecodeUTF8 turns the sequence into text.
        bytes += static_cast<wchar_t>((buffer >> bits) & 0xFF);
      }
    }
    // Encoding leaves fewer than 5 spare bits, so 5 or more (e.g. "mem", 15 bits for one byte)
    // cannot have come from EncodeBase32. The spare bits are not checked for zero.
    if (bits >= 5) return false;
    if (!ZUVDecodeUTF8(bytes)) return false;
    text = std::move(bytes);
    ZUV_TRACE(L"CZUVCache::DecodeBase32: decoded to \"%s\"\n", text);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::DecodeBase32", false)
}

// DecodeTarget is for display. Anything that is not an encoded target comes back unchanged with
// true; "_p_me.host.com" shows as "host.com/a".
bool CZUVCache::DecodeTarget(const std::wstring& target, std::wstring& text) {
  try {
    ZUV_TRACE(L"CZUVCache::DecodeTarget(\"%s\")\n", target);
    if (target.empty()) return false;
    text = target;
    if (target.size() < 9 || target.compare(0, 3, L"_p_") != 0 || target[3] == L'.') return true;
    size_t dot = 3;
    while (dot < target.size() && target[dot] != L'.') {
      // A character outside the Base32 alphabet before the first dot means an ordinary host that
      // happens to begin with "_p_".
      if (Base32Value(target[dot]) < 0) return true;
      ++dot;
    }
    if (dot == target.size()) return true;
    std::wstring path = target.substr(3, dot - 3);
    text = target.substr(dot + 1);
    // If the path does not decode, the host is shown alone, without the prefix.
    if (DecodeBase32(path)) text += L"/" + path;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::DecodeTarget", false)
}

bool CZUVCache::NormalizeTarget(const std::wstring& target, std::wstring& normalized) {
  try {
    ZUV_TRACE(L"CZUVCache::NormalizeTarget(\"%s\")\n", target);
    // A NUL would end the key early in the shared record (and the converter's input).
    if (target.empty() || target.find(L'\0') != std::wstring::npos) return false;
    // Without the converter only an ASCII target is accepted, copied as it is.
    if (!idn_.IsAvailable()) {
      if (!IsAscii(target)) return false;
      normalized = target;
    } else {
      uint32_t error = 0;
      std::wstring ascii;
      if (!IdnToAscii(idn_, target, ascii, error)) {
        ZUV_TRACE(L"CZUVCache::NormalizeTarget: IdnToAscii failed with %u for \"%s\"\n", error, target);
        return false;
      }
      normalized = std::move(ascii);
    }
    LowerAsciiLetters(normalized);
    // The length limit applies to the converted form, which may be longer than the input.
    if (normalized.empty() || normalized.size() > kMaxTarget) return false;
    ZUV_TRACE(L"CZUVCache::NormalizeTarget: normalized to \"%s\"\n", normalized);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVCache::NormalizeTarget", false)
}
