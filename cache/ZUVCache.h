// CZUVCache: the process's handle on the reputation cache that all processes of the user
// share, and the home of the target operations that turn URLs into the keys of that cache.
//
// Sections of the class: targets (ZUVTarget.cpp): URL to target, shared-hosting paths,
// Base32, normalization.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Library.h"

class CZUVCache {
 public:
  // `withIdn` false leaves the IDN converter unavailable, as on a system without one.
  explicit CZUVCache(bool withIdn = true);
  ~CZUVCache();
  CZUVCache(const CZUVCache&) = delete;
  CZUVCache& operator=(const CZUVCache&) = delete;

  // --- Targets -------------------------------------------------------------------------
  // A URL's target: the host name lower-cased without leading or trailing dots or www
  // labels, with the leading path components packed in on shared-hosting domains.
  bool GetHostName(const std::wstring& url, std::wstring& target);
  bool IsEquivalentHostName(const std::wstring& host);
  bool CutHostName(std::wstring& host);
  bool EncodeTarget(const std::wstring& host, const std::wstring& path, std::wstring& target);
  // For display: an encoded target as host + "/" + path; a plain target as it is.
  bool DecodeTarget(const std::wstring& target, std::wstring& text);
  bool BuildPath(const std::vector<std::wstring>& components, size_t count, std::wstring& path);
  // The number of leading path components that name a site under `text`; 0 when unlisted.
  int GetSharedLevel(const std::wstring& text);
  bool EncodeBase32(std::wstring& text);
  bool DecodeBase32(std::wstring& text);
  // The form used as a cache key and in requests: IDNA ASCII, lower case, under 512.
  bool NormalizeTarget(const std::wstring& target, std::wstring& normalized);

  static constexpr size_t kMaxTarget = 511;

 private:
  void LoadSharedTable();

  // The shared-domain table: filled once, on first use, from the registry; read-only after.
  std::once_flag sharedOnce_;
  std::map<std::wstring, int> shared_;
  zuv::platform::IdnConverter idn_;  // loaded in the constructor; read-only after
};
