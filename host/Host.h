// The stand-in browser process: its windows (one thread each), the options every window
// fetches with, the offline switch, and the output the windows' status lines go to.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/BrowserWindow.h"
#include "host/PageFetcher.h"

namespace zuv::host {

struct HostOptions {
  FetchOptions fetch;
  std::FILE* out = stdout;  // status lines; null: none
};

class Host {
 public:
  explicit Host(HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const HostOptions& options() const { return options_; }

  // A new window (numbered from 1), navigating to `url` unless it is empty; null when its
  // thread could not start. It becomes the current window unless `makeCurrent` is false (a
  // tab opened in the background).
  BrowserWindow* OpenWindow(const std::wstring& url, bool makeCurrent = true);
  // The window numbered `number`, null when there is none or it is closed.
  BrowserWindow* Window(int number);
  BrowserWindow* Current();
  // Makes window `number` current: the one left is told it is hidden, the new one that it
  // is visible (WindowStateChanged), and its frame comes to the top of the screen, active.
  bool SwitchTo(int number);
  size_t OpenWindowCount();

  // The browser's offline switch: "GlobalUserOffline" in the user's Internet Settings and
  // every window's Offline property.
  bool SetOffline(bool offline);
  bool offline() const { return offline_; }

  // Waits until no window has work and no XML HTTP request is outstanding.
  bool WaitIdle(uint32_t timeoutMs);
  // Waits until every window's thread has handled what was posted to it, painting included;
  // requests still under way are not waited for.
  bool Settle(uint32_t timeoutMs);
  // Runs `work` on the calling thread while every window's thread waits in a task, so that no
  // window paints while the screen is read. A thread that does not reach its task within
  // `timeoutMs` (it waits in a call to another window) is not waited for; answers whether
  // every thread did.
  bool WhileWindowsWait(const std::function<void()>& work, uint32_t timeoutMs);

  void Print(const std::string& line);
  void CloseAll();

 private:
  std::vector<BrowserWindow*> AllWindows();

  HostOptions options_;
  std::mutex mutex_;  // guards windows_ and current_
  std::vector<std::unique_ptr<BrowserWindow>> windows_;
  int current_ = 0;
  std::mutex outMutex_;  // guards writing to options_.out
  std::atomic<bool> offline_{false};
};

}  // namespace zuv::host
