// The site a browser window hands its add-ons: it leads to the top-level browser through
// IServiceProvider and names the content view window through IOleWindow.
#pragma once

#include "platform/ie/WebBrowser.h"

namespace zuv::host {

// Used on the window's thread only.
class BrowserSite final : public com::Object<IServiceProvider, IOleWindow> {
 public:
  BrowserSite(IServiceProvider* browser, HWND view) : browser_(browser), view_(view) {}

  HRESULT QueryService(REFIID service, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!browser_) return E_FAIL;
    // SID_STopLevelBrowser yields the browser's own provider, which answers
    // SID_SWebBrowserApp with the IWebBrowser2.
    if (service == SID_STopLevelBrowser) return browser_->QueryInterface(iid, object);
    return browser_->QueryService(service, iid, object);
  }
  HRESULT GetWindow(HWND& window) override {
    window = view_;
    return view_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  // The window closes: the chain to the browser is cut.
  void Detach() { browser_.Reset(); }

 private:
  ComPtr<IServiceProvider> browser_;
  HWND view_;
};

}  // namespace zuv::host
