// CZUVAPI::XMLHttpEvent: the completion object of one request. It is the request's
// ready-state handler and calls its client's handler until that reports the request
// finished; then it destroys itself, taking itself off the request so that no later state
// change reaches it.
#include "foundation/ZUVFoundation.h"
#include "platform/com/ConnectionPoints.h"
#include "service/ZUVAPI.h"

CZUVAPI::XMLHttpEvent::XMLHttpEvent(IXMLHTTPRequest* request, CZUVAPI* api, Handler handler,
                                    const std::wstring& context, void* extra)
    : request_(request), context_(context), extra_(extra), api_(api), handler_(handler) {
  try {
    ZUV_TRACE(L"CZUVAPI::XMLHttpEvent::XMLHttpEvent()\n");
    ZUV_ASSERT(request_ && api_ && handler_, L"CZUVAPI::XMLHttpEvent::XMLHttpEvent");
    if (!request_) return;
    // The document-events connection, where the request offers one; none is needed.
    ComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(request_.As(container)) && container) {
      ComPtr<IConnectionPoint> point;
      if (SUCCEEDED(container->FindConnectionPoint(DIID_XMLDOMDocumentEvents, point)) && point) {
        iid_ = &DIID_XMLDOMDocumentEvents;
        if (FAILED(point->Advise(this, cookie_))) cookie_ = kNotConnected;
      }
    }
    request_->put_onreadystatechange(this);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::XMLHttpEvent::XMLHttpEvent")
}

CZUVAPI::XMLHttpEvent::~XMLHttpEvent() {
  try {
    ZUV_TRACE(L"CZUVAPI::XMLHttpEvent::~XMLHttpEvent()\n");
    if (request_) {
      request_->put_onreadystatechange(nullptr);
      if (cookie_ != kNotConnected && iid_) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(request_.As(container)) && container &&
            SUCCEEDED(container->FindConnectionPoint(*iid_, point)) && point) {
          point->Unadvise(cookie_);
        }
      }
    }
    cookie_ = kNotConnected;
    if (api_) api_->requests_.erase(this);
    Reset();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::XMLHttpEvent::~XMLHttpEvent")
}

void CZUVAPI::XMLHttpEvent::Reset() {
  ZUV_TRACE(L"CZUVAPI::XMLHttpEvent::Reset()\n");
  request_.Reset();
  context_.clear();
}

HRESULT CZUVAPI::XMLHttpEvent::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == GUID_NULL) return E_NOINTERFACE;
  if (iid == DIID_XMLDOMDocumentEvents || iid == IUnknown::kIID || iid == IDispatch::kIID) {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT CZUVAPI::XMLHttpEvent::GetIDsOfNames(const std::wstring&, DISPID& id) {
  id = DISPID_UNKNOWN;
  return E_NOTIMPL;
}

HRESULT CZUVAPI::XMLHttpEvent::Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT*) {
  if (id == DISPID_VALUE) OnReadyStateChange();
  return S_OK;
}

void CZUVAPI::XMLHttpEvent::OnReadyStateChange() {
  try {
    ZUV_TRACE(L"CZUVAPI::XMLHttpEvent::OnReadyStateChange()\n");
    if (request_ && api_ && handler_) {
      // The handler gets its own reference: the request must outlive this object's end.
      ComPtr<IXMLHTTPRequest> request = request_;
      std::wstring context = context_;
      if ((api_->*handler_)(request.get(), context, extra_) == 0) return;
    }
    delete this;
  }
  ZUV_CATCH_ALL_VOID(L"CZUVAPI::XMLHttpEvent::OnReadyStateChange")
}
