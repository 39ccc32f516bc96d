// What the service client writes into, beyond the registry: the toolbar of its window and the
// shared reputation cache. Both are interfaces here so that the client does not depend on
// the band or the cache's inner workings, and tests hand in doubles.
#pragma once

#include <cstdint>
#include <string>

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

// The shared cache's operations the engine and registration call; the process's cache unless a
// test hands in another (ZUVProcessCache in ZUVAPI.cpp).
class IZUVSharedCache {
 public:
  virtual bool SetInprogress(const std::wstring& target, int inprogress) = 0;
  // Every record becomes invalid except those in progress or with a pending change.
  virtual bool Invalidate() = 0;

 protected:
  ~IZUVSharedCache() = default;
};

// The process's shared cache (CZUVCache::GetInstance) behind the interface above.
IZUVSharedCache* ZUVProcessCache();
