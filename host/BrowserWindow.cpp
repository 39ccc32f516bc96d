#include "host/BrowserWindow.h"

#include <future>

#include "host/Host.h"
#include "host/PageReader.h"
#include "platform/ie/BandStatus.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/user32/MessageQueue.h"

namespace zuv::host {

namespace zp = zuv::platform;

namespace {
std::string Field(const std::wstring& text) {
  if (text.empty()) return "-";
  std::string bytes = zp::WideToUtf8(text);
  for (char& c : bytes) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return bytes;
}

const char* WarningName(BandWarning warning) {
  switch (warning) {
    case BandWarning::None: return "none";
    case BandWarning::Warn: return "warn";
    case BandWarning::Block: return "block";
  }
  return "-";
}

}  // namespace

BrowserWindow::BrowserWindow(Host& host, int number) : host_(host), number_(number) {}

BrowserWindow::~BrowserWindow() { Close(); }

bool BrowserWindow::Open() {
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  try {
    thread_ = std::thread([this, &ready] { Run(ready); });
  } catch (const std::system_error&) {
    return false;
  }
  started.wait();
  return true;
}

void BrowserWindow::Run(std::promise<void>& ready) {
  EnsureMessageQueue();
  threadId_ = zp::CurrentThreadId();
  // Without its windows the browser still navigates: add-ons then find no window to use.
  zuv::ie::CreateBrowserWindows(FrameRect(number_), windows_);
  if (windows_.frame) ShowWindow(windows_.frame, SW_SHOWNOACTIVATE);
  browser_ = ComPtr<WebBrowser>(new WebBrowser(*this, windows_.frame));
  browser_->put_Offline(host_.offline());
  site_ = ComPtr<BrowserSite>(new BrowserSite(browser_.get(), windows_.band));
  LoadAddOns();
  open_ = true;
  ready.set_value();
  MSG msg;
  while (GetMessage(msg, nullptr, 0, 0)) {
    DispatchMessage(msg);
    // Scripts and add-ons change the page after it loaded: the view follows, as a browser
    // repaints, once the work at hand is done.
    if (open_ && HasNoMessages()) ShowCurrentPage();
  }
  TearDown();
}

void BrowserWindow::LoadAddOns() {
  // Helper objects first, as the browser creates them before its toolbars; their site is the
  // browser itself. One may show a toolbar already (ShowBrowserBar).
  for (const CLSID& clsid : RegisteredHelperObjects()) {
    AddOn addOn;
    if (SUCCEEDED(CreateAddOn(clsid, false, static_cast<IWebBrowser2*>(browser_.get()), addOn))) {
      addOns_.push_back(std::move(addOn));
    }
  }
  for (const CLSID& clsid : RegisteredToolbars()) {
    if (HasToolbar(clsid) || IsToolbarHiddenByUser(clsid)) continue;
    AddOn addOn;
    if (SUCCEEDED(CreateAddOn(clsid, true, static_cast<IServiceProvider*>(site_.get()), addOn))) {
      addOns_.push_back(std::move(addOn));
    }
  }
}

bool BrowserWindow::HasToolbar(REFCLSID clsid) const {
  for (const AddOn& addOn : addOns_) {
    if (addOn.toolbar && addOn.clsid == clsid) return true;
  }
  return false;
}

HRESULT BrowserWindow::ShowToolbar(REFCLSID clsid, bool show) {
  if (!site_) return E_UNEXPECTED;  // the window is gone; an add-on may still hold the browser
  if (!IsRegisteredToolbar(clsid)) return E_INVALIDARG;
  if (show && !HasToolbar(clsid)) {
    AddOn addOn;
    HRESULT hr = CreateAddOn(clsid, true, static_cast<IServiceProvider*>(site_.get()), addOn);
    if (FAILED(hr)) return hr;
    addOns_.push_back(std::move(addOn));
  }
  if (!show) {
    for (auto it = addOns_.begin(); it != addOns_.end(); ++it) {
      if (!it->toolbar || !(it->clsid == clsid)) continue;
      // Out of the list before it closes: closing may call back into the window.
      AddOn closing = std::move(*it);
      addOns_.erase(it);
      ReleaseAddOn(closing);
      break;
    }
  }
  return RecordToolbarChoice(clsid, show) ? S_OK : E_FAIL;
}

void BrowserWindow::TearDown() {
  open_ = false;
  browser_->Stop();
  // The browser's order at the end of a window: its toolbars close, OnQuit tells every add-on
  // to let the browser go, then each loses its site.
  for (AddOn& addOn : addOns_) CloseToolbar(addOn);
  browser_->Fire(DISPID_ONQUIT, {});
  for (auto it = addOns_.rbegin(); it != addOns_.rend(); ++it) ReleaseAddOn(*it);
  addOns_.clear();
  site_->Detach();
  site_.Reset();
  browser_->Close();
  browser_.Reset();
  // The frame takes its strip, band site and view with it.
  zuv::ie::DestroyBrowserWindow(windows_.frame);
  windows_ = zuv::ie::BrowserWindows{};
  // Tasks still queued (and their reference on pending_) die with the queue.
  zuv::user32::DrainMessages();
}

void BrowserWindow::Close() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // the window closes itself
  PostThreadMessage(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

bool BrowserWindow::Post(std::function<void()> task) {
  if (!open_) return false;
  ++pending_;
  bool posted = zuv::user32::PostTask(threadId_, [this, task = std::move(task)] {
    --pending_;
    task();
  });
  if (!posted) --pending_;
  return posted;
}

bool BrowserWindow::Call(const std::function<void()>& task) {
  if (threadId_ == zp::CurrentThreadId()) {
    task();
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  if (!Post([&task, done] {
        task();
        done->set_value();
      })) {
    return false;
  }
  // A window that ends before running the task destroys it unrun: the promise breaks.
  try {
    future.get();
  } catch (const std::future_error&) {
    return false;
  }
  return true;
}

bool BrowserWindow::IsIdle() const { return pending_ == 0 && (!browser_ || !browser_->IsBusy()); }

bool BrowserWindow::HasNoMessages() const {
  MSG msg;
  return !PeekMessage(msg, nullptr, 0, 0, PM_NOREMOVE);
}

RECT BrowserWindow::FrameRect(int number) {
  constexpr int kLeft = 40, kTop = 40, kStep = 32, kCascade = 8, kWidth = 960, kHeight = 720;
  const int offset = ((number - 1) % kCascade) * kStep;
  return RECT{kLeft + offset, kTop + offset, kLeft + offset + kWidth, kTop + offset + kHeight};
}

void BrowserWindow::ShowCurrentPage() {
  if (!browser_ || !windows_.frame) return;
  std::wstring location, title;
  zuv::ie::PageRuns runs;
  browser_->get_LocationURL(location);
  ComPtr<IDispatch> document;
  ComPtr<IHTMLDocument2> page;
  if (SUCCEEDED(browser_->get_Document(document.Receive())) && document && SUCCEEDED(document.As(page))) {
    ReadPage(page.get(), title, runs);
  }
  zuv::ie::ShowPage(windows_.frame, location, title, runs);
}

std::string BrowserWindow::StatusLine(const char* kind) const {
  std::wstring location;
  if (browser_) browser_->get_LocationURL(location);
  BandStatusSnapshot snapshot;
  bool fromBand = false;
  for (const AddOn& addOn : addOns_) {
    ComPtr<IZUVBandStatus> status;
    if (addOn.toolbar && SUCCEEDED(addOn.object.As(status)) && SUCCEEDED(status->GetStatusSnapshot(snapshot))) {
      fromBand = true;
      break;
    }
  }
  std::string line = std::string(kind) + " window=" + std::to_string(number_) + " location=" + Field(location);
  if (fromBand) {
    line += " target=" + Field(snapshot.target) + " status=" + Field(zuv::ie::StatusFlagNames(snapshot.status)) +
            " icon=" + Field(snapshot.icon) + " tooltip=\"" + Field(snapshot.tooltip) + "\"" +
            " warning=" + WarningName(snapshot.warning);
  } else {
    line += " target=- status=- icon=- tooltip=- warning=-";
  }
  bool loading = fromBand ? snapshot.onLoadingPage : location.starts_with(L"zuv:loading");
  bool blocked = fromBand ? snapshot.onBlockedPage : location.starts_with(L"zuv:blocked");
  line += std::string(" page=") + (blocked ? "blocked" : loading ? "loading" : "normal");
  return line;
}

const FetchOptions& BrowserWindow::fetchOptions() const { return host_.options().fetch; }

void BrowserWindow::OpenInNewWindow(const std::wstring& url, bool background) {
  host_.OpenWindow(url, !background);
}

void BrowserWindow::NavigationDone(bool cancelled) {
  if (!cancelled) ShowCurrentPage();
  host_.Print(StatusLine(cancelled ? "cancel" : "navigate"));
}

void BrowserWindow::QuitRequested() { PostQuitMessage(0); }

}  // namespace zuv::host
