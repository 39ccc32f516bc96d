// The browser object of one frame of a page: what BeforeNavigate2, NavigateComplete2 and
// DocumentComplete name as pDisp for a frame, so add-ons can tell frames from the top.
#pragma once

#include <string>

#include "platform/ie/WebBrowser.h"
#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::host {

class FrameBrowser final : public com::Object<IWebBrowser2> {
 public:
  FrameBrowser(std::wstring url, ComPtr<IHTMLDocument2> document, HWND frame)
      : url_(std::move(url)), document_(std::move(document)), frame_(frame) {}

  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT get_LocationURL(std::wstring& url) override {
    url = url_;
    return S_OK;
  }
  HRESULT get_Document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = document_.get();
    if (*document) (*document)->AddRef();
    return S_OK;
  }
  HRESULT get_HWND(HWND& window) override {
    window = frame_;
    return S_OK;
  }
  HRESULT get_Offline(bool&) override { return E_NOTIMPL; }
  HRESULT put_Offline(bool) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT GoBack() override { return E_NOTIMPL; }
  HRESULT Quit() override { return E_NOTIMPL; }
  HRESULT Navigate(const std::wstring&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&) override {
    return E_NOTIMPL;
  }
  HRESULT Navigate2(const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&) override {
    return E_NOTIMPL;
  }
  // A frame has no toolbars of its own.
  HRESULT ShowBrowserBar(const VARIANT&, const VARIANT&, const VARIANT&) override { return E_NOTIMPL; }

 private:
  std::wstring url_;
  ComPtr<IHTMLDocument2> document_;
  HWND frame_;
};

}  // namespace zuv::host
