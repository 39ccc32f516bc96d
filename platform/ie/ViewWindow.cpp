#include "platform/ie/ViewWindow.h"

#include <map>
#include <mutex>

#include "platform/kernel/Process.h"

namespace zuv::ie {

namespace {
struct WindowRecord {
  std::wstring className;
  HWND parent = nullptr;
  uint32_t threadId = 0;
};

struct Windows {
  std::mutex mutex;  // guards records and next
  std::map<HWND, WindowRecord> records;
  uintptr_t next = 0x10000;
};

Windows& Table() {
  static Windows table;
  return table;
}
}  // namespace

HWND CreateBrowserWindow(const std::wstring& className, HWND parent) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  t.next += 0x10;
  HWND window = reinterpret_cast<HWND>(t.next);
  t.records[window] = WindowRecord{className, parent, zuv::platform::CurrentThreadId()};
  return window;
}

void DestroyBrowserWindow(HWND window) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  t.records.erase(window);
}

bool GetBrowserWindowClass(HWND window, std::wstring& className) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.records.find(window);
  if (it == t.records.end()) return false;
  className = it->second.className;
  return true;
}

HWND GetBrowserWindowParent(HWND window) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.records.find(window);
  return it == t.records.end() ? nullptr : it->second.parent;
}

bool SetBrowserWindowParent(HWND window, HWND parent) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.records.find(window);
  if (it == t.records.end()) return false;
  it->second.parent = parent;
  return true;
}

uint32_t GetBrowserWindowThread(HWND window) {
  Windows& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.records.find(window);
  return it == t.records.end() ? 0 : it->second.threadId;
}

}  // namespace zuv::ie
