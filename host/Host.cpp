/*
 * Runs the set of browser windows: each window is a BrowserWindow with its own thread, kept in
 * windows_ at index number - 1 under mutex_. Entries are only appended, so a window's number and
 * pointer stay valid after it closes; Window and Current filter out closed ones. Work for a window
 * is sent to its thread with Post (fire and forget) or Call (waits), and the waiting helpers poll
 * every window by such round trips until two quiet rounds in a row or a deadline.
 */
#include "host/Host.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/ie/WebBrowser.h"
#include "platform/msxml/HttpWorker.h"
#include "platform/registry/Registry.h"

namespace zuv::host {

namespace zp = zuv::platform;

// The starting offline state comes from the registry; a missing key or value leaves it false.
Host::Host(HostOptions options) : options_(std::move(options)) {
  zp::RegKey key;
  uint32_t value = 0;
  if (key.Open(zp::Hive::CurrentUser, zuv::ie::kInternetSettingsKey) == zp::ERROR_SUCCESS &&
      key.QueryDWORD(L"GlobalUserOffline", value) == zp::ERROR_SUCCESS) {
    offline_ = value != 0;
  }
}

Host::~Host() { CloseAll(); }

BrowserWindow* Host::OpenWindow(const std::wstring& url, bool makeCurrent) {
  BrowserWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The number is taken under the lock, so concurrent opens get distinct numbers: with two
    // windows listed, the new one is 3 at index 2.
    windows_.push_back(std::make_unique<BrowserWindow>(*this, static_cast<int>(windows_.size()) + 1));
    window = windows_.back().get();
  }
  // A window whose thread did not start stays listed but closed, so its number is used up and
  // Window returns null for it.
  if (!window->Open()) return nullptr;
  if (makeCurrent) {
    SwitchTo(window->number());
  } else {
    // A tab opened in the background stays behind the current one.
    window->Post([window] {
      SetWindowPos(window->windows().frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
  }
  if (!url.empty()) {
    window->Post([window, url] { window->browser()->Navigate(url, VARIANT(0), VARIANT(), VARIANT(), VARIANT()); });
  }
  return window;
}

BrowserWindow* Host::Window(int number) {
  std::lock_guard lock(mutex_);
  // Numbers are 1-based; a current_ of 0 (no window yet) returns null here.
  if (number < 1 || number > static_cast<int>(windows_.size())) return nullptr;
  BrowserWindow* window = windows_[number - 1].get();
  return window->IsOpen() ? window : nullptr;
}

BrowserWindow* Host::Current() {
  int current = 0;
  {
    std::lock_guard lock(mutex_);
    current = current_;
  }
  return Window(current);
}

bool Host::SwitchTo(int number) {
  BrowserWindow* next = Window(number);
  if (!next) return false;
  BrowserWindow* previous = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Switching to the current window fires no events.
    if (current_ == number) return true;
    previous = current_ ? windows_[current_ - 1].get() : nullptr;
    current_ = number;
  }
  // Both flag bits form the valid mask; the window left gets flags 0 with this mask (hidden), the
  // new one gets both set (visible and enabled).
  const VARIANT mask(static_cast<int32_t>(OLECMDIDF_WINDOWSTATE_USERVISIBLE | OLECMDIDF_WINDOWSTATE_ENABLED));
  if (previous) {
    previous->Post([previous, mask] { previous->browser()->Fire(DISPID_WINDOWSTATECHANGED, {VARIANT(0), mask}); });
  }
  next->Post([next, mask] {
    SetWindowPos(next->windows().frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    next->browser()->Fire(DISPID_WINDOWSTATECHANGED, {mask, mask});
  });
  return true;
}

size_t Host::OpenWindowCount() {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (auto& window : windows_) count += window->IsOpen() ? 1 : 0;
  return count;
}

bool Host::SetOffline(bool offline) {
  zp::RegKey key;
  if (key.Create(zp::Hive::CurrentUser, zuv::ie::kInternetSettingsKey) != zp::ERROR_SUCCESS ||
      key.SetDWORD(L"GlobalUserOffline", offline ? 1 : 0) != zp::ERROR_SUCCESS) {
    return false;
  }
  // The registry is written first; if that fails nothing changes. Call waits on each window, so
  // every open window has the new value on return; closed ones are skipped because Call fails.
  offline_ = offline;
  for (BrowserWindow* window : AllWindows()) {
    window->Call([window, offline] { window->browser()->put_Offline(offline); });
  }
  return true;
}

std::vector<BrowserWindow*> Host::AllWindows() {
  std::vector<BrowserWindow*> windows;
  std::lock_guard lock(mutex_);
  // Returns a copy so callers can call into windows without holding mutex_, which a window's
  // thread may need (OpenInNewWindow calls OpenWindow).
  for (auto& window : windows_) windows.push_back(window.get());
  return windows;
}

bool Host::WaitIdle(uint32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int quietRounds = 0;
  // Two quiet rounds in a row: a task that a window ran may have posted work to another.
  while (quietRounds < 2) {
    // The deadline is checked only between rounds; one round can run past it.
    if (std::chrono::steady_clock::now() > deadline) return false;
    bool idle = zuv::msxml::HttpWorker::Instance().OutstandingTransfers() == 0;
    for (BrowserWindow* window : AllWindows()) {
      bool windowIdle = true;
      // The round trip also lets the window dispatch what was posted to it before.
      if (window->Call([window, &windowIdle] { windowIdle = window->IsIdle() && window->HasNoMessages(); })) {
        idle = idle && windowIdle;
      }
    }
    if (idle) {
      ++quietRounds;
    } else {
      quietRounds = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

bool Host::Settle(uint32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int quietRounds = 0;
  while (quietRounds < 2) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    bool quiet = true;
    for (BrowserWindow* window : AllWindows()) {
      bool windowQuiet = true;
      // Unlike WaitIdle, only queued messages count here, not navigations, pending tasks or HTTP
      // transfers.
      if (window->Call([window, &windowQuiet] { windowQuiet = window->HasNoMessages(); })) {
        quiet = quiet && windowQuiet;
      }
    }
    if (quiet) {
      ++quietRounds;
    } else {
      quietRounds = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

// Each window's task counts itself into the gate and blocks until `open` is set; the calling
// thread waits until every posted task has arrived, or the timeout.
bool Host::WhileWindowsWait(const std::function<void()>& work, uint32_t timeoutMs) {
  struct Gate {
    std::mutex mutex;  // guards the rest
    std::condition_variable changed;
    int waiting = 0;
    bool open = false;
  };
  // Shared, so tasks still queued after this returns find the gate, see it open and pass straight
  // through.
  auto gate = std::make_shared<Gate>();
  int posted = 0;
  for (BrowserWindow* window : AllWindows()) {
    posted += window->Post([gate] {
      std::unique_lock lock(gate->mutex);
      ++gate->waiting;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
    }) ? 1 : 0;
  }
  bool all = false;
  {
    std::unique_lock lock(gate->mutex);
    // False on timeout, yet `work` still runs; posted counts only tasks that Post accepted.
    all = gate->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gate->waiting == posted; });
  }
  work();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  // Released after `work`, so windows resume only once it is done.
  gate->changed.notify_all();
  return all;
}

void Host::Print(const std::string& line) {
  // With no output stream, status lines are dropped.
  if (!options_.out) return;
  std::lock_guard lock(outMutex_);
  // The lock keeps lines from different window threads whole; each is flushed so a reader of the
  // stream sees it at once.
  std::fprintf(options_.out, "%s\n", line.c_str());
  std::fflush(options_.out);
}

void Host::CloseAll() {
  // Each Close joins that window's thread, except when called on that thread itself.
  for (BrowserWindow* window : AllWindows()) window->Close();
}

}  // namespace zuv::host
