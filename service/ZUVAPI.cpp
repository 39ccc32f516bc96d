// The service client object: construction and destruction, and its default way to the
// shared cache.
#include "service/ZUVAPI.h"

#include "cache/ZUVCache.h"
#include "foundation/ZUVFoundation.h"

namespace {

// Forwards to the process's cache, made on first use; a process without one fails the call.
class ProcessCache final : public IZUVSharedCache {
 public:
  bool SetInprogress(const std::wstring& target, int inprogress) override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->SetInprogress(target, static_cast<uint32_t>(inprogress));
  }
  bool Invalidate() override {
    CZUVCache* cache = CZUVCache::GetInstance();
    return cache && cache->Invalidate();
  }
};

}  // namespace

IZUVSharedCache* ZUVProcessCache() {
  static ProcessCache cache;  // stateless: shared by every thread
  return &cache;
}

CZUVAPI::CZUVAPI(IZUVToolbar* bar, CZUVSearch* search) : bar_(bar), search_(search) {
  ZUV_TRACE(L"CZUVAPI::CZUVAPI(%p, %p)\n", static_cast<void*>(bar), static_cast<void*>(search));
  InstallErrorSender();
}

CZUVAPI::~CZUVAPI() {
  ZUV_TRACE(L"CZUVAPI::~CZUVAPI()\n");
  DestroyRequests();
  while (HoldsReMutex()) ReleaseReMutex();
}
