// One browser window's web browser object: the IWebBrowser2 that add-ons drive, its event
// connection point, the service chain the site leads to, and navigation itself: loading the
// page (HTTP(S), a "zuv:" protocol handler, or nothing while offline), its frames, and the
// events in the browser's order:
//   BeforeNavigate2 (may cancel) -> DownloadBegin -> NavigateComplete2 -> for each frame
//   (BeforeNavigate2, NavigateComplete2, DocumentComplete) -> DownloadComplete ->
//   DocumentComplete of the top.
// Everything runs on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/EventPoint.h"
#include "host/PageFetcher.h"
#include "platform/ie/WebBrowser.h"
#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::host {

// What a browser object needs from the program around it.
class BrowserOwner {
 public:
  virtual ~BrowserOwner() = default;
  virtual const FetchOptions& fetchOptions() const = 0;
  // Opens `url` in a new window (a new tab).
  virtual void OpenInNewWindow(const std::wstring& url) = 0;
  // The window finished a top-level navigation (cancelled: BeforeNavigate2 cancelled it).
  virtual void NavigationDone(bool cancelled) = 0;
  // The page asked the browser to close.
  virtual void QuitRequested() = 0;
  // Shows the toolbar band of `clsid` in this window (creating it when it is not there) or
  // closes it, and records the choice as the user's.
  virtual HRESULT ShowToolbar(REFCLSID clsid, bool show) = 0;
};

class WebBrowser final
    : public com::Object<IWebBrowser2, IConnectionPointContainer, IServiceProvider> {
 public:
  WebBrowser(BrowserOwner& owner, HWND frame);

  // --- IWebBrowser2 ---
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
  HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;
  HRESULT get_LocationURL(std::wstring& url) override;
  HRESULT get_Document(IDispatch** document) override;
  HRESULT get_HWND(HWND& window) override;
  HRESULT get_Offline(bool& offline) override;
  HRESULT put_Offline(bool offline) override;
  HRESULT Stop() override;
  HRESULT GoBack() override;
  HRESULT Quit() override;
  HRESULT Navigate(const std::wstring& url, const VARIANT& flags, const VARIANT& target,
                   const VARIANT& postData, const VARIANT& headers) override;
  HRESULT Navigate2(const VARIANT& url, const VARIANT& flags, const VARIANT& target,
                    const VARIANT& postData, const VARIANT& headers) override;
  HRESULT ShowBrowserBar(const VARIANT& clsid, const VARIANT& show, const VARIANT& size) override;

  // --- IConnectionPointContainer ---
  HRESULT FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) override;

  // --- IServiceProvider ---
  HRESULT QueryService(REFIID service, REFIID iid, void** object) override;

  // --- Plain C++ ---
  // Fires an event that is not about navigation (OnQuit, WindowStateChanged).
  void Fire(DISPID id, std::vector<VARIANT> args);
  // Navigations asked for and not yet done (queued behind the one under way).
  bool IsBusy() const { return navigating_ || queued_ > 0; }
  // Time the add-ons spent handling this browser's events so far.
  uint64_t AddOnNanoseconds() const { return events_->SinkNanoseconds(); }
  // Drops the document and every sink (the window closes).
  void Close();

 private:
  void StartNavigation(const std::wstring& url, int32_t flags, bool addToHistory);
  void RunNavigation(const std::wstring& url, int32_t flags, bool addToHistory);
  bool BeforeNavigate(IDispatch* frame, const std::wstring& url, int32_t flags);
  // The page's bytes; an empty page when it cannot be had.
  std::string Load(const std::wstring& url);
  void LoadFrames(IHTMLDocument2* document);

  BrowserOwner& owner_;
  HWND frame_;
  ComPtr<EventPoint> events_;
  ComPtr<IHTMLDocument2> document_;
  std::vector<ComPtr<IWebBrowser2>> frames_;  // the frame objects of the current page
  std::wstring location_;
  std::vector<std::wstring> history_;  // earlier locations, latest last
  bool offline_ = false;
  bool navigating_ = false;
  uint32_t queued_ = 0;      // navigations posted behind the current one
  uint64_t generation_ = 0;  // Stop drops the queued navigations of older generations
};

}  // namespace zuv::host
