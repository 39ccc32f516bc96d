// One browser window's web browser object: the IWebBrowser2 that add-ons drive, its event
// connection point, the service chain the site leads to, and navigation itself: loading the
// page (HTTP(S), a "zuv:" protocol handler, or nothing while offline), its frames, and the
// events in the browser's order:
//   BeforeNavigate2 (may cancel) -> DownloadBegin -> NavigateComplete2 -> for each frame
//   (BeforeNavigate2, NavigateComplete2, DocumentComplete) -> DownloadComplete ->
//   DocumentComplete of the top.
// Everything runs on the window's thread.
//
// As in the browser, a navigation runs inside its caller only up to its first event:
// Navigate2 (Navigate, GoBack) fires the top's BeforeNavigate2 within the call, so an add-on
// can cancel it there or redirect with Stop and Navigate2; all the rest comes later from the
// window's message loop, and pages are fetched on the HTTP worker, their answers arriving
// through the window's queue, so request completions and timers run meanwhile.
// One top-level navigation is under way at a time: one that passes its BeforeNavigate2
// supersedes it, and Stop ends it; either way it fires no further event and prints no line.
// A navigation cancelled in its BeforeNavigate2 leaves the one under way alone; one stopped
// or superseded during its own BeforeNavigate2 does not start.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
  // Opens `url` in a new window (a new tab), which becomes the current one unless it opens in
  // the background.
  virtual void OpenInNewWindow(const std::wstring& url, bool background) = 0;
  // The window finished a top-level navigation (cancelled: BeforeNavigate2 cancelled it).
  virtual void NavigationDone(bool cancelled) = 0;
  // The page asked the browser to close.
  virtual void QuitRequested() = 0;
  // Shows the toolbar band of `clsid` in this window (creating it when it is not there) or
  // closes it, and records the choice as the user's.
  virtual HRESULT ShowToolbar(REFCLSID clsid, bool show) = 0;
};

inline constexpr int kMaxNestedNavigations = 8;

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
  // A navigation is under way (its events not all fired yet).
  bool IsBusy() const { return navigation_ != nullptr; }
  // Time the add-ons spent handling this browser's events so far.
  uint64_t AddOnNanoseconds() const { return events_->SinkNanoseconds(); }
  uint64_t AddOnCpuNanoseconds() const { return events_->SinkCpuNanoseconds(); }
  // Drops the document and every sink (the window closes).
  void Close();

 private:
  struct FrameLoad;
  struct Navigation;
  using NavigationPtr = std::shared_ptr<Navigation>;

  void StartNavigation(const std::wstring& url, int32_t flags, bool addToHistory);
  bool BeforeNavigate(IDispatch* frame, const std::wstring& url, int32_t flags);
  // The steps from the message loop; each ends early once the navigation is no longer current.
  void BeginDownload(const NavigationPtr& navigation);
  void PageArrived(const NavigationPtr& navigation, const std::string& page);
  void LoadFrames(const NavigationPtr& navigation);
  bool FrameArrived(const NavigationPtr& navigation, const std::string& page);
  void FinishNavigation(const NavigationPtr& navigation);
  bool IsCurrent(const NavigationPtr& navigation) const { return navigation_ == navigation; }
  // Drops the navigation under way and stops its fetch.
  void EndNavigation();
  // Fetches `url` for `navigation` when it comes from the network (false otherwise);
  // `arrived` gets the page, empty when it could not be had.
  bool Fetch(const NavigationPtr& navigation, const std::wstring& url,
             std::function<void(const NavigationPtr&, const std::string&)> arrived);
  // The page of an address that is not fetched from the network; empty when there is none.
  std::string LocalPage(const std::wstring& url);
  std::vector<FrameLoad> FindFrames(IHTMLDocument2* document);

  BrowserOwner& owner_;
  HWND frame_;
  ComPtr<EventPoint> events_;
  ComPtr<IHTMLDocument2> document_;
  std::vector<ComPtr<IWebBrowser2>> frames_;  // the frame objects of the current page
  std::wstring location_;
  std::vector<std::wstring> history_;  // earlier locations, latest last
  bool offline_ = false;
  NavigationPtr navigation_;  // the top-level navigation under way
  bool closed_ = false;       // the window is gone: no navigation starts any more
  // Top-level BeforeNavigate2 events under way, one inside the other: an add-on that
  // navigates from every one of them is refused past kMaxNestedNavigations instead of
  // exhausting the stack.
  int nestedBeforeNavigate_ = 0;
  uint64_t generation_ = 0;   // moved on by every navigation asked for, by Stop and by Close
};

}  // namespace zuv::host
