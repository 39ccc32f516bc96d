// CZUVCache: construction and destruction.
#include "cache/ZUVCache.h"

#include "foundation/ZUVFoundation.h"

CZUVCache::CZUVCache(bool withIdn) {
  ZUV_TRACE(L"CZUVCache::CZUVCache()\n");
  if (withIdn) idn_.Load();
}

CZUVCache::~CZUVCache() { ZUV_TRACE(L"CZUVCache::~CZUVCache()\n"); }
