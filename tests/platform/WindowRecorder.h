// Message sequences as the contract: windows of the class "RecorderClass" write down every
// message they receive (then do the default handling), and a test compares what an action
// produced with a table of the messages it expects, in order, across all recorded windows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/user32/Input.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Window.h"

namespace zuvtest {

inline constexpr wchar_t kRecorderClass[] = L"RecorderClass";

// Which parameters a table entry checks.
enum Check : int { kMessageOnly = 0, kWParam = 1, kLParam = 2, kBoth = 3 };

struct Expected {
  const char* window;  // the name the test gave the window
  uint32_t message;
  int check = kMessageOnly;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct Received {
  HWND window;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};

// The test thread's log; the recorder class's procedure appends to it.
inline std::vector<Received>& Log() {
  static std::vector<Received> log;
  return log;
}

// What a recorded window answers to WM_SETCURSOR, WM_ERASEBKGND... when a test wants
// something else than the default handling: message → result.
inline std::map<std::pair<HWND, uint32_t>, LRESULT>& Answers() {
  static std::map<std::pair<HWND, uint32_t>, LRESULT> answers;
  return answers;
}

// The creation parameter the last WM_CREATE carried (its CREATESTRUCTW lives only as long
// as the creation).
inline void*& LastCreateParam() {
  static void* param = nullptr;
  return param;
}

inline LRESULT RecorderProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Received{window, message, wParam, lParam});
  if (message == WM_CREATE) {
    LastCreateParam() = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
  }
  auto it = Answers().find({window, message});
  if (it != Answers().end()) return it->second;
  return DefWindowProc(window, message, wParam, lParam);
}

inline void RegisterRecorderClass() {
  WNDCLASSEXW cls;
  if (GetClassInfoEx(nullptr, kRecorderClass, &cls)) return;
  cls = WNDCLASSEXW{};
  cls.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  cls.lpfnWndProc = &RecorderProc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  cls.lpszClassName = kRecorderClass;
  ASSERT_NE(RegisterClassEx(&cls), 0);
}

inline std::string MessageName(uint32_t message) {
  static const std::map<uint32_t, const char*> names = {
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_PAINT, "WM_PAINT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_SETCURSOR, "WM_SETCURSOR"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
      {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_TIMER, "WM_TIMER"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},
      {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
      {WM_MBUTTONUP, "WM_MBUTTONUP"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"}};
  auto it = names.find(message);
  if (it != names.end()) return it->second;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04x", message);
  return hex;
}

// Names the windows of a test and compares the log with a table; clears the log.
class Sequence {
 public:
  void Name(HWND window, const char* name) { names_[window] = name; }

  std::string Describe(const Received& r) const {
    auto it = names_.find(r.window);
    std::string window = it == names_.end() ? "?" : it->second;
    return window + " " + MessageName(r.message) + " w=" + std::to_string(r.wParam) +
           " l=" + std::to_string(r.lParam);
  }

  // One loop for every table: same length, and each entry the same window, message and
  // the parameters it checks.
  void Expect(const std::vector<Expected>& table, const char* action) {
    std::vector<Received> got;
    got.swap(Log());
    std::string seen;
    for (const Received& r : got) seen += "  " + Describe(r) + "\n";
    SCOPED_TRACE(std::string(action) + ", received:\n" + seen);
    EXPECT_EQ(got.size(), table.size());
    for (size_t i = 0; i < std::min(got.size(), table.size()); ++i) {
      const Expected& e = table[i];
      const Received& r = got[i];
      auto it = names_.find(r.window);
      EXPECT_EQ(it == names_.end() ? std::string("?") : it->second, std::string(e.window))
          << "entry " << i;
      EXPECT_EQ(MessageName(r.message), MessageName(e.message)) << "entry " << i;
      if (e.check & kWParam) {
        EXPECT_EQ(r.wParam, e.wParam) << "entry " << i << " wParam";
      }
      if (e.check & kLParam) {
        EXPECT_EQ(r.lParam, e.lParam) << "entry " << i << " lParam";
      }
    }
  }

 private:
  std::map<HWND, std::string> names_;
};

// Makes and names the windows of a test, starts and ends with a clean input state, empty
// queue and empty log, and destroys what it made.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRecorderClass();
    zuv::user32::ResetInputState();
    zuv::user32::DrainMessages();
    Log().clear();
    Answers().clear();
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (IsWindow(*it)) DestroyWindow(*it);
    }
    zuv::user32::DrainMessages();
    Log().clear();
    Answers().clear();
    zuv::user32::ResetInputState();
  }
  // A recorder window at `rect` (parent coordinates); its creation messages are not logged.
  HWND Make(const char* name, uint32_t style, RECT rect, HWND parent = nullptr,
            uint32_t exStyle = 0) {
    HWND window = CreateWindowEx(exStyle, kRecorderClass, L"", style, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                 nullptr, nullptr);
    EXPECT_NE(window, nullptr) << name;
    seq_.Name(window, name);
    made_.push_back(window);
    Log().clear();
    return window;
  }
  // Shown without activation, painted, and the log cleared.
  HWND MakeShown(const char* name, uint32_t style, RECT rect, HWND parent = nullptr,
                 uint32_t exStyle = 0) {
    HWND window = Make(name, style, rect, parent, exStyle);
    ShowWindow(window, SW_SHOWNA);
    Settle();
    return window;
  }
  // Dispatches what is ready and forgets what was logged.
  void Settle() {
    zuv::user32::DrainMessages();
    Log().clear();
  }
  void Pump() { zuv::user32::DrainMessages(); }

  Sequence seq_;
  std::vector<HWND> made_;
};

inline WPARAM W(HWND window) { return reinterpret_cast<WPARAM>(window); }
inline LPARAM L(HWND window) { return reinterpret_cast<LPARAM>(window); }

}  // namespace zuvtest
