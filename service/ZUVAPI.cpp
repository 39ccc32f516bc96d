// The service client object: construction and destruction.
#include "service/ZUVAPI.h"

#include "foundation/ZUVFoundation.h"

CZUVAPI::CZUVAPI(IZUVToolbar* bar, CZUVSearch* search) : bar_(bar), search_(search) {
  ZUV_TRACE(L"CZUVAPI::CZUVAPI(%p, %p)\n", static_cast<void*>(bar), static_cast<void*>(search));
  InstallErrorSender();
}

CZUVAPI::~CZUVAPI() {
  ZUV_TRACE(L"CZUVAPI::~CZUVAPI()\n");
  DestroyRequests();
  while (HoldsReMutex()) ReleaseReMutex();
}
