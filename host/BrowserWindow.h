// One browser window: its own thread with its own message loop, its windows on the screen
// (frame, toolbar strip, band site, content view), its web browser object, the add-ons
// loaded for it, and the status line it prints after every navigation.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/AddOns.h"
#include "host/BrowserSite.h"
#include "host/WebBrowser.h"
#include "platform/ie/ViewWindow.h"

namespace zuv::host {

class Host;

class BrowserWindow final : public BrowserOwner {
 public:
  BrowserWindow(Host& host, int number);
  ~BrowserWindow() override;
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Starts the thread, loads the add-ons there, and returns when the window is ready.
  bool Open();
  // Ends the thread, which stops the navigation under way and lets the add-ons go (toolbars
  // closed, then OnQuit, then every add-on's site taken away); waits for it.
  void Close();
  bool IsOpen() const { return open_; }
  int number() const { return number_; }

  // Runs `task` on the window's thread; Call waits for it. False when the window is closed.
  bool Post(std::function<void()> task);
  bool Call(const std::function<void()>& task);

  // On the window's thread:
  WebBrowser* browser() const { return browser_.get(); }
  const std::vector<AddOn>& addOns() const { return addOns_; }
  // The status line of the window ("navigate", "cancel" or "status" as the first word).
  std::string StatusLine(const char* kind) const;
  // Nothing to do: no navigation under way, no task posted and waiting (asked on the
  // window's thread).
  bool IsIdle() const;
  // No message ready on the window's thread: everything posted to it, and the painting that
  // followed, is done (asked on the window's thread).
  bool HasNoMessages() const;
  // The windows (set before Open returns; used on the window's thread).
  const zuv::ie::BrowserWindows& windows() const { return windows_; }
  // Where window `number` first appears on the screen: frames cascade so that each shows.
  static RECT FrameRect(int number);

  // --- BrowserOwner (window's thread) ---
  const FetchOptions& fetchOptions() const override;
  void OpenInNewWindow(const std::wstring& url, bool background) override;
  void NavigationDone(bool cancelled) override;
  void QuitRequested() override;
  HRESULT ShowToolbar(REFCLSID clsid, bool show) override;

 private:
  void Run(std::promise<void>& ready);
  void LoadAddOns();
  bool HasToolbar(REFCLSID clsid) const;
  void TearDown();
  // Shows the page the browser holds now in the content view and the frame.
  void ShowCurrentPage();

  Host& host_;
  const int number_;
  std::thread thread_;
  uint32_t threadId_ = 0;       // set before Open returns
  std::atomic<bool> open_{false};
  std::atomic<int> pending_{0};  // tasks posted and not yet started
  // Window thread only:
  zuv::ie::BrowserWindows windows_;
  ComPtr<WebBrowser> browser_;
  ComPtr<BrowserSite> site_;
  std::vector<AddOn> addOns_;
};

}  // namespace zuv::host
