// Painting through the queue, window timers, windows of other threads, and the compositor's
// picture of the screen (pixel probes).
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/gdi32/Surface.h"
#include "platform/kernel/Process.h"
#include "platform/user32/Compositor.h"
#include "platform/user32/SystemMetrics.h"
#include "tests/platform/WindowRecorder.h"
#include "tests/support/Profile.h"

namespace zu = zuv::user32;
namespace zp = zuv::platform;
using zuvtest::kWParam;
using zuvtest::Log;
using zuvtest::WindowFixture;

namespace {

// Uses the recorder fixture unchanged: clean log and queue before each test, windows destroyed
// after.
class WindowPaint : public WindowFixture {};

TEST_F(WindowPaint, InvalidationPaintsOnceThroughTheQueueAfterPostedMessages) {
  HWND popup = MakeShown("popup", WS_POPUP, {0, 0, 60, 40});
  RECT part{5, 5, 10, 10};
  ASSERT_TRUE(InvalidateRect(popup, &part, false));
  // The posted message is queued after the invalidation, yet the table expects it before WM_PAINT:
  // the paint is dispatched only once posted messages are done.
  PostMessage(popup, WM_USER, 0, 0);
  seq_.Expect({}, "nothing before the loop runs");
  RECT update;
  // The update region already exists before the loop runs; its right edge is the 10 of `part`.
  ASSERT_TRUE(GetUpdateRect(popup, &update, false));
  EXPECT_EQ(update.right, 10);
  Pump();
  seq_.Expect({{"popup", WM_USER}, {"popup", WM_PAINT}}, "InvalidateRect(erase = false)");
  // Handling WM_PAINT emptied the update region, so nothing is reported.
  EXPECT_FALSE(GetUpdateRect(popup, &update, false));

  InvalidateRect(popup, nullptr, true);
  Pump();
  // With erase requested, WM_ERASEBKGND follows WM_PAINT.
  seq_.Expect({{"popup", WM_PAINT}, {"popup", WM_ERASEBKGND}}, "InvalidateRect(erase = true)");
}

TEST_F(WindowPaint, HiddenWindowsWaitWithTheirPaintUntilShown) {
  HWND popup = Make("popup", WS_POPUP, {0, 0, 60, 40});
  // Make creates the window hidden, so this invalidation must wait.
  InvalidateRect(popup, nullptr, false);
  Pump();
  seq_.Expect({}, "hidden");
  ShowWindow(popup, SW_SHOWNA);
  // The show's own messages are cleared so only the pending paint is compared; a single WM_PAINT
  // comes, with an erase although the invalidation asked for none.
  Log().clear();
  Pump();
  seq_.Expect({{"popup", WM_PAINT}, {"popup", WM_ERASEBKGND}}, "shown");
}

TEST_F(WindowPaint, UpdateWindowPaintsAtOnce) {
  HWND popup = MakeShown("popup", WS_POPUP, {0, 0, 60, 40});
  InvalidateRect(popup, nullptr, false);
  // UpdateWindow sends the paint at once, without the loop; a second call finds nothing invalid
  // and sends nothing.
  UpdateWindow(popup);
  seq_.Expect({{"popup", WM_PAINT}}, "UpdateWindow");
  UpdateWindow(popup);
  seq_.Expect({}, "UpdateWindow with nothing to paint");
}

TEST_F(WindowPaint, WindowTimersReachTheProcedureUntilKilled) {
  HWND popup = MakeShown("popup", WS_POPUP, {0, 0, 10, 10});
  // Given a window, SetTimer returns the id passed, here 2, with a 10 ms period.
  EXPECT_EQ(SetTimer(popup, 2, 10, nullptr), 2u);
  // The loop runs until the log is non-empty or 5000 ms pass and reports whether the condition was
  // met; the first logged message must be the timer's, with its id in wParam.
  ASSERT_TRUE(zu::RunMessageLoopUntil([] { return !Log().empty(); }, 5000));
  seq_.Expect({{"popup", WM_TIMER, kWParam, 2}}, "SetTimer(popup, 2)");
  EXPECT_TRUE(KillTimer(popup, 2));
  // After KillTimer a 50 ms loop logs nothing, so it returns false.
  EXPECT_FALSE(zu::RunMessageLoopUntil([] { return !Log().empty(); }, 50));
}

// ---- Windows of another thread --------------------------------------------------------------

std::atomic<uint32_t> g_ranOn{0};
// Counts WM_PAINT on the worker's window; the worker resets it after its initial drain so only
// later paints count.
std::atomic<int> g_paints{0};
// For WM_USER, records the running thread and returns twice wParam: 21 gives 42.
LRESULT WorkerProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_ranOn = zp::CurrentThreadId();
    return static_cast<LRESULT>(wParam) * 2;
  }
  if (message == WM_PAINT) ++g_paints;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(WindowThreads, MessagesForAnotherThreadsWindowRunOnThatThread) {
  WNDCLASSEXW cls;
  // Registration is skipped if the class already exists, so repeated runs in one process do not
  // fail on a duplicate.
  if (!GetClassInfoEx(nullptr, L"WorkerClass", &cls)) {
    cls = WNDCLASSEXW{};
    cls.lpfnWndProc = &WorkerProc;
    cls.lpszClassName = L"WorkerClass";
    ASSERT_NE(RegisterClassEx(&cls), 0);
  }
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> stop{false};
  uint32_t worker = 0;
  std::thread t([&] {
    worker = zp::CurrentThreadId();
    HWND w = CreateWindowEx(0, L"WorkerClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    ShowWindow(w, SW_SHOWNA);
    // Draining first dispatches the paint caused by showing, so the reset below leaves only the
    // main thread's invalidation to count.
    zu::DrainMessages();
    g_paints = 0;
    // Stored last: the main thread spins on `window`, so once it sees the handle, `worker` is
    // already set.
    window = w;
    zu::RunMessageLoopUntil([&] { return stop.load(); }, 10000);
    DestroyWindow(w);
  });
  while (!window) std::this_thread::yield();
  // The procedure runs on the worker thread, returning 42 through SendMessage, and records the
  // worker's id.
  EXPECT_EQ(SendMessage(window, WM_USER, 21, 0), 42);
  EXPECT_EQ(g_ranOn, worker);
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), worker);
  // SetTimer from a thread other than the window's returns 0.
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u) << "timers only on the window's own thread";
  InvalidateRect(window, nullptr, false);  // wakes the worker's loop
  // Waits up to 500 × 10 ms = 5 s for the worker to paint.
  for (int i = 0; i < 500 && g_paints == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_paints, 1);
  stop = true;
  // The posted WM_NULL wakes the worker's loop so it sees `stop` and destroys the window before
  // join returns.
  PostMessage(window, WM_NULL, 0, 0);
  t.join();
  EXPECT_FALSE(IsWindow(window));
}

// ---- The compositor ---------------------------------------------------------------------------

// Paints its client area in the colour kept in its user data.
LRESULT SolidProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Every message but WM_PAINT gets the default handling; the paint fills the whole client area.
  if (message != WM_PAINT) return DefWindowProc(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // The brush is created for each paint from the colour in the window's user data and deleted
  // right after filling.
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(window, GWLP_USERDATA)));
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  EndPaint(window, &paint);
  return 0;
}

// Solid registers SolidClass once, creates the window, stores its colour and adds it to made_ so
// TearDown destroys it.
class Compositor : public WindowFixture {
 protected:
  HWND Solid(COLORREF color, uint32_t style, RECT r, HWND parent = nullptr, uint32_t ex = 0) {
    WNDCLASSEXW cls;
    if (!GetClassInfoEx(nullptr, L"SolidClass", &cls)) {
      cls = WNDCLASSEXW{};
      cls.lpfnWndProc = &SolidProc;
      cls.lpszClassName = L"SolidClass";
      EXPECT_NE(RegisterClassEx(&cls), 0);
    }
    HWND w = CreateWindowEx(ex, L"SolidClass", L"", style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, nullptr, nullptr, nullptr);
    // The colour is stored after creation returns, so the tests pump before reading pixels.
    SetWindowLongPtr(w, GWLP_USERDATA, static_cast<LONG_PTR>(color));
    made_.push_back(w);
    return w;
  }
  // COLORREF keeps red in the low byte; this repacks it as 0xRRGGBB to match PixelRgb, e.g. kRed
  // becomes 0xDC0000.
  static uint32_t Rgb(COLORREF c) {
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
};

constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kGreen = RGB(0, 200, 0);
constexpr COLORREF kBlue = RGB(0, 0, 250);

TEST_F(Compositor, StacksWindowsClipsChildrenAndBlendsLayeredOnes) {
  HWND below = Solid(kRed, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  // Child coordinates are relative to the parent, so only 50..100 of the child's 50..150 lies
  // inside the 100 by 100 parent.
  Solid(kGreen, WS_CHILD | WS_VISIBLE, {50, 50, 150, 150}, below);  // half outside its parent
  HWND over = Solid(kBlue, WS_POPUP, {80, 0, 180, 40}, nullptr, WS_EX_LAYERED);
  // Alpha 230 of 255 for the whole layered window.
  ASSERT_TRUE(SetLayeredWindowAttributes(over, 0, 230, LWA_ALPHA));
  ShowWindow(over, SW_SHOWNA);
  Solid(kGreen, WS_POPUP, {200, 200, 300, 300});  // never shown
  Pump();

  std::shared_ptr<zuv::gdi::Surface> screen = zu::ComposeScreen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width(), GetSystemMetrics(SM_CXSCREEN));
  // Where no visible window covers the screen, the desktop colour is expected.
  const uint32_t desktop = Rgb(GetSysColor(COLOR_BACKGROUND));
  EXPECT_EQ(screen->PixelRgb(10, 60), Rgb(kRed));
  EXPECT_EQ(screen->PixelRgb(60, 60), Rgb(kGreen)) << "the child on its parent";
  EXPECT_EQ(screen->PixelRgb(120, 60), desktop) << "the child clipped to its parent";
  EXPECT_EQ(screen->PixelRgb(250, 250), desktop) << "a hidden window is not drawn";
  // 230/255 of blue over red and over the desktop.
  auto blend = [](int top, int under) { return (top * 230 + under * 25 + 127) / 255; };
  // (90, 10) is under the layered window and inside the red one.
  EXPECT_EQ(screen->PixelRgb(90, 10), static_cast<uint32_t>((blend(0, 220) << 16) | blend(250, 0)));
  const uint32_t d = desktop;
  // (150, 10) is right of the red window, so the blend is with the desktop's channels.
  EXPECT_EQ(screen->PixelRgb(150, 10),
            static_cast<uint32_t>((blend(0, d >> 16) << 16) | (blend(0, (d >> 8) & 0xff) << 8) |
                                  blend(250, d & 0xff)));

  // Composes one window and its children at its own size, 100 wide, without the layered window
  // covering it.
  std::shared_ptr<zuv::gdi::Surface> alone = zu::ComposeWindow(below);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->width(), 100);
  EXPECT_EQ(alone->PixelRgb(90, 10), Rgb(kRed)) << "one window alone, without what covers it";
  EXPECT_EQ(alone->PixelRgb(99, 99), Rgb(kGreen));
}

TEST_F(Compositor, ResizingKeepsWhatWasDrawnAndRepaints) {
  HWND popup = Solid(kRed, WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  Pump();
  SetWindowLongPtr(popup, GWLP_USERDATA, static_cast<LONG_PTR>(kBlue));
  // The colour changes to blue before the resize, so a repaint would show blue; composing before
  // Pump still shows the red drawn earlier.
  SetWindowPos(popup, nullptr, 0, 0, 40, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  std::shared_ptr<zuv::gdi::Surface> before = zu::ComposeWindow(popup);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->width(), 40);
  EXPECT_EQ(before->PixelRgb(5, 5), Rgb(kRed)) << "the old content until the repaint";
  Pump();
  // After pumping, the new area at (35, 35) is painted blue.
  EXPECT_EQ(zu::ComposeWindow(popup)->PixelRgb(35, 35), Rgb(kBlue));
}

TEST_F(Compositor, WritesTheScreenAsPng) {
  Solid(kRed, WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  Pump();
  zuvtest::ScopedProfile profile;
  const std::string path = profile.dir() + "/screen.png";
  std::string error;
  ASSERT_TRUE(zu::WriteScreenPng(path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  // Enough for the PNG signature (bytes 1..3 read "PNG") and the start of the IHDR chunk, whose
  // width and height are big-endian at offsets 16 and 20.
  char header[24] = {};
  in.read(header, sizeof header);
  EXPECT_EQ(std::string(header + 1, 3), "PNG");
  auto be32 = [&](int at) {
    return (static_cast<uint8_t>(header[at]) << 24) | (static_cast<uint8_t>(header[at + 1]) << 16) |
           (static_cast<uint8_t>(header[at + 2]) << 8) | static_cast<uint8_t>(header[at + 3]);
  };
  EXPECT_EQ(be32(16), zu::kDefaultScreenWidth);
  EXPECT_EQ(be32(20), zu::kDefaultScreenHeight);
  // The file is removed, then writing a window PNG for a null window must fail.
  std::remove(path.c_str());
  EXPECT_FALSE(zu::WriteWindowPng(nullptr, path, error));
}

}  // namespace
