// The service client object: construction and destruction, and its default way to the
// shared cache.
#include "service/ZUVAPI.h"

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"

namespace {

// Forwards to the process's cache, made on first use; a process without one fails the call.
class ProcessCache final : public IZUVSharedCache {
 public:
  // Each forwarder looks up the cache on every call instead of keeping a pointer, and reports
  // false when the process has no cache.
  bool NormalizeTarget(const std::wstring& target, std::wstring& normalized) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->NormalizeTarget(target, normalized);
  }
  bool Create(const std::wstring& target) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->Create(target);
  }
  bool Get(const std::wstring& target, CZUVCache::CacheNode& record) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->Get(target, record);
  }
  bool SetInprogress(const std::wstring& target, int inprogress) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    // The interface's int is converted to the cache's unsigned type.
    return cache && cache->SetInprogress(target, static_cast<uint32_t>(inprogress));
  }
  bool SetStatus(const std::wstring& target, uint32_t status) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->SetStatus(target, status);
  }
  bool SetUpdated(const std::wstring& target, uint64_t time) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->SetUpdated(target, time);
  }
  bool SetData(const std::wstring& target, const int32_t reputation[CZUVCache::ApplicationCount],
               const int32_t confidence[CZUVCache::ApplicationCount],
               const int32_t testimony[CZUVCache::ApplicationCount],
               const int32_t inherited[CZUVCache::ApplicationCount],
               const int32_t lowered[CZUVCache::ApplicationCount], uint32_t status) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    // The five arrays are passed through unchanged; each is expected to hold ApplicationCount
    // entries.
    return cache && cache->SetData(target, reputation, confidence, testimony, inherited, lowered, status);
  }
  bool Invalidate() override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->Invalidate();
  }
};

}  // namespace

// A function-local static is constructed once, even with concurrent first calls, and lives until
// process exit, so clients may keep the pointer as their default cache_.
IZUVSharedCache* ZUVProcessCache() {
  static ProcessCache cache;  // stateless: shared by every thread
  return &cache;
}

CZUVAPI::CZUVAPI(IZUVToolbar* bar, CZUVSearch* search) : bar_(bar), search_(search) {
  ZUV_TRACE(L"CZUVAPI::CZUVAPI(%p, %p)\n", static_cast<void*>(bar), static_cast<void*>(search));
}

CZUVAPI::~CZUVAPI() {
  ZUV_TRACE(L"CZUVAPI::~CZUVAPI()\n");
  // AbandonQueries runs while the completion objects still exist, because it undoes what their
  // outstanding requests hold, such as documents, nonces and record marks.
  AbandonQueries();
  // Destroying the completion objects before the members go ensures that no handler calls back
  // into this object; every mutex level still held is then released one by one.
  DestroyRequests();
  while (HoldsReMutex()) ReleaseReMutex();
}
