// What the service client writes into, beyond the registry: the toolbar of its window and the
// shared reputation cache. Both are interfaces here so that the client does not depend on
// the band, and tests hand in doubles.
#pragma once

#include <cstdint>
#include <string>

#include "cache/ZUVCache.h"
#include "platform/com/Com.h"

// The toolbar's server message record, filled from an accepted "message" element.
struct ZUVServerMessage {
  std::wstring text;
  std::wstring type;
  std::wstring id;
  std::wstring url;
};

// One entry of the toolbar's user-information list, from an accepted "user" element.
struct ZUVUserInfo {
  std::wstring icon;
  std::wstring bar;
  int32_t length = -1;  // 0..10; -1 when the element had none
  std::wstring label;
  std::wstring url;
  std::wstring text;
  std::wstring notice;
};

// Update reasons the client gives the toolbar.
inline constexpr uint32_t ReasonRegistered = 4;
inline constexpr uint32_t ReasonQueryAnswered = 5;

// The band's side of the client: the band implements it; the client never owns it.
class IZUVToolbar {
 public:
  virtual bool UpdateBar(uint32_t reason) = 0;
  virtual bool UpdateMy() = 0;
  virtual void SetServerMessage(const ZUVServerMessage& message) = 0;
  virtual void ClearUserInfo() = 0;
  virtual bool AddUserInfo(const ZUVUserInfo& info) = 0;
  // Annotates the page again once a link batch's ratings are stored; the band overrides it.
  virtual bool UpdateSearch(IDispatch* /*document*/, uint32_t /*reason*/) { return false; }

 protected:
  ~IZUVToolbar() = default;
};

// The shared cache's operations the client calls, and nothing else: the process's cache
// (ZUVProcessCache in ZUVAPI.cpp) unless a test hands in another. Each is the operation of
// the same name of CZUVCache.
class IZUVSharedCache {
 public:
  virtual bool NormalizeTarget(const std::wstring& target, std::wstring& normalized) = 0;
  virtual bool Create(const std::wstring& target) = 0;
  // Reset `record` first: a failed look-up leaves it as it was.
  virtual bool Get(const std::wstring& target, CZUVCache::CacheNode& record) = 0;
  // True only if the mark changed (a test-and-set).
  virtual bool SetInprogress(const std::wstring& target, int inprogress) = 0;
  virtual bool SetStatus(const std::wstring& target, uint32_t status) = 0;
  virtual bool SetUpdated(const std::wstring& target, uint64_t time) = 0;
  virtual bool SetData(const std::wstring& target, const int32_t reputation[CZUVCache::ApplicationCount],
                       const int32_t confidence[CZUVCache::ApplicationCount],
                       const int32_t testimony[CZUVCache::ApplicationCount],
                       const int32_t inherited[CZUVCache::ApplicationCount],
                       const int32_t lowered[CZUVCache::ApplicationCount], uint32_t status) = 0;
  // Every record becomes invalid except those in progress or with a pending change.
  virtual bool Invalidate() = 0;

 protected:
  ~IZUVSharedCache() = default;
};

// The process's shared cache (CZUVCache::GetInstance, made on first use) behind the
// interface above.
IZUVSharedCache* ZUVProcessCache();
