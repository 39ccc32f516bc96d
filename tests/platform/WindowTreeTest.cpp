// Classes, the window tree, z-order, user data, properties, geometry and system metrics.
#include <cwchar>

#include "platform/kernel/Errors.h"

#include "platform/user32/Compositor.h"
#include "platform/user32/SystemMetrics.h"
#include "tests/platform/WindowRecorder.h"

namespace zu = zuv::user32;
namespace zp = zuv::platform;
using zuvtest::WindowFixture;

namespace {

// The Make and MakeShown helpers come from WindowFixture. Their rects are left, top, right and
// bottom in the parent's client coordinates, and a parent passed to a WS_POPUP window makes it the
// owner.
class WindowTree : public WindowFixture {};

TEST_F(WindowTree, ClassesRegisterOncePerProcessByName) {
  WNDCLASSEXW cls;
  cls.style = 0x4003;
  cls.lpfnWndProc = &DefWindowProc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.lpszClassName = L"TreeTestOnceClass";
  ATOM atom = 0;
  // Registers the class only if this process has not done so already, so the next call is always a
  // second registration of the same name.
  if (!GetClassInfoEx(nullptr, cls.lpszClassName, nullptr)) atom = RegisterClassEx(&cls);
  // A duplicate registration returns atom 0 and sets the last error.
  EXPECT_EQ(RegisterClassEx(&cls), 0);
  EXPECT_EQ(zp::GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  cls.lpszClassName = L"treetestonceclass";
  // The lowercased name still collides, because class names are matched without regard to case.
  EXPECT_EQ(RegisterClassEx(&cls), 0) << "names compare without case";
  WNDCLASSW found;
  ASSERT_TRUE(GetClassInfo(nullptr, L"TreeTestOnceClass", &found));
  // The stored class keeps the style and cursor given at the first registration.
  EXPECT_EQ(found.style, 0x4003u);
  EXPECT_EQ(found.hCursor, LoadCursor(nullptr, IDC_ARROW));
  WNDCLASSW older;
  older.lpfnWndProc = &DefWindowProc;
  older.lpszClassName = L"TreeTestOnceClass";
  // RegisterClass and RegisterClassEx share one namespace.
  EXPECT_EQ(RegisterClass(&older), 0) << "the older form meets the same name";
  (void)atom;

  EXPECT_EQ(CreateWindowEx(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(zp::GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // WS_CHILD with no parent is refused at creation.
  EXPECT_EQ(CreateWindowEx(0, zuvtest::kRecorderClass, L"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr),
            nullptr)
      << "a child needs a parent";
}

// Depth-first, most recently created sibling first: view was made after strip, so view comes
// first, then strip, then strip's child button.
TEST_F(WindowTree, ChildrenEnumerateDepthFirstTopFirstWithTheirClassNames) {
  HWND frame = Make("frame", WS_POPUP, {0, 0, 400, 300});
  HWND strip = Make("strip", WS_CHILD | WS_VISIBLE, {0, 0, 400, 30}, frame);
  HWND button = Make("button", WS_CHILD | WS_VISIBLE, {0, 0, 30, 30}, strip);
  HWND view = Make("view", WS_CHILD | WS_VISIBLE, {0, 30, 400, 300}, frame);
  std::vector<HWND> order;
  EnumChildWindows(frame, [&](HWND w) {
    order.push_back(w);
    return true;
  });
  EXPECT_EQ(order, (std::vector<HWND>{view, strip, button}));
  order.clear();
  EnumChildWindows(frame, [&](HWND w) {
    order.push_back(w);
    // Returning false from the callback ends the enumeration after the first window.
    return false;
  });
  EXPECT_EQ(order.size(), 1u) << "stops when asked";

  wchar_t name[8];
  // An 8-character buffer holds 7 characters plus the terminator, and the count returned does not
  // include the terminator.
  EXPECT_EQ(GetClassName(view, name, 8), 7);
  EXPECT_STREQ(name, L"Recorde") << "cut to the buffer";
  EXPECT_EQ(GetParent(button), strip);
  EXPECT_EQ(GetAncestor(button, GA_ROOT), frame);
  EXPECT_TRUE(IsChild(frame, button));
  // GW_CHILD gives the topmost child, and GW_HWNDNEXT steps down the z-order from there.
  EXPECT_EQ(GetWindow(frame, GW_CHILD), view);
  EXPECT_EQ(GetWindow(view, GW_HWNDNEXT), strip);

  // Moving the button to the view keeps it a window of its own.
  EXPECT_EQ(SetParent(button, view), strip);
  // After the move, strip is no longer an ancestor of button.
  EXPECT_FALSE(IsChild(strip, button));
  // Making frame a child of its own descendant is refused, and the call returns nullptr instead of
  // an old parent.
  EXPECT_EQ(SetParent(frame, button), nullptr) << "no cycles";
}

TEST_F(WindowTree, GeometryConvertsBetweenClientAndScreen) {
  HWND frame = Make("frame", WS_POPUP, {100, 50, 500, 350});
  HWND view = Make("view", WS_CHILD, {10, 40, 390, 290}, frame);
  HWND inner = Make("inner", WS_CHILD, {5, 6, 25, 26}, view);
  RECT r;
  // Inner's screen origin adds up the chain: left 100+10+5=115, top 50+40+6=96, and right
  // 100+10+25=135. Popups here have no border, so client and window origins coincide.
  ASSERT_TRUE(GetWindowRect(inner, &r));
  EXPECT_EQ(r.left, 115);
  EXPECT_EQ(r.top, 96);
  EXPECT_EQ(r.right, 135);
  ASSERT_TRUE(GetClientRect(inner, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 20);
  POINT p{1, 2};
  ASSERT_TRUE(ClientToScreen(inner, &p));
  EXPECT_EQ(p.x, 116);
  EXPECT_EQ(p.y, 98);
  // View's client origin on screen is (110,90), so (116,98) becomes (6,8).
  ASSERT_TRUE(ScreenToClient(view, &p));
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 8);
  POINT q{0, 0};
  // Inner's origin in frame's client area is (10+5, 40+6) = (15,46).
  MapWindowPoints(inner, frame, &q, 1);
  EXPECT_EQ(q.x, 15);
  EXPECT_EQ(q.y, 46);
  // An arbitrary handle value is refused and sets ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(0x1234), &r));
  EXPECT_EQ(zp::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTree, WindowFromPointFollowsZOrderVisibilityAndEnabledChildren) {
  HWND back = MakeShown("back", WS_POPUP, {0, 0, 200, 200});
  HWND front = MakeShown("front", WS_POPUP, {100, 100, 300, 300});
  HWND child = MakeShown("child", WS_CHILD, {10, 10, 50, 50}, back);
  HWND off = MakeShown("off", WS_CHILD | WS_DISABLED, {60, 10, 90, 50}, back);
  // Front was created after back, so it lies above back where the two overlap.
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), front);
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), child);
  // (70,20) falls inside the disabled child, and hit testing passes over it to back.
  EXPECT_EQ(WindowFromPoint(POINT{70, 20}), back) << "past a disabled child";
  EXPECT_EQ(WindowFromPoint(POINT{400, 400}), nullptr);
  // The flags keep position, size and activation, so only the z-order changes.
  SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), back);
  ShowWindow(back, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{150, 150}), front);
  // Hiding back also hides its children from hit testing and from IsWindowVisible.
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), nullptr) << "children of a hidden window";
  EXPECT_FALSE(IsWindowVisible(child));
  (void)off;
}

TEST_F(WindowTree, OwnedWindowsComeUpWithTheirOwner) {
  HWND owner = MakeShown("owner", WS_POPUP, {0, 0, 100, 100});
  HWND owned = MakeShown("owned", WS_POPUP, {0, 0, 50, 50}, owner);
  HWND other = MakeShown("other", WS_POPUP, {0, 0, 100, 100});
  // Other was created last, so it covers the owner and the owned window at (10,10).
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), other);
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Raising the owner brings the owned window up with it, and owned stays above owner: (10,10)
  // lies in owned, while (60,60) is outside owned and so lands on owner.
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), owned);
  EXPECT_EQ(WindowFromPoint(POINT{60, 60}), owner);
}

TEST_F(WindowTree, UserDataStylesAndPropertiesAreKeptPerWindow) {
  HWND a = Make("a", WS_POPUP | WS_DISABLED, {0, 0, 10, 10}, nullptr, WS_EX_LAYERED);
  HWND b = Make("b", WS_POPUP, {0, 0, 10, 10});
  int marker = 0;
  // SetWindowLongPtr returns the previous value, which is 0 for a fresh window.
  EXPECT_EQ(SetWindowLongPtr(a, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&marker)), 0);
  EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
  EXPECT_EQ(GetWindowLongPtr(b, GWLP_USERDATA), 0);
  // The style reads back exactly as it was created; the cast drops the LONG_PTR width.
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(a, GWL_STYLE)), WS_POPUP | WS_DISABLED);
  EXPECT_FALSE(IsWindowEnabled(a));
  // EnableWindow reports the earlier state, true meaning the window was disabled.
  EXPECT_TRUE(EnableWindow(a, true)) << "answers that it was disabled";
  EXPECT_TRUE(IsWindowEnabled(a));

  EXPECT_TRUE(SetProp(a, L"ZUVWarning", &marker));
  EXPECT_EQ(GetProp(a, L"ZUVWarning"), &marker);
  EXPECT_EQ(GetProp(b, L"ZUVWarning"), nullptr);
  EXPECT_EQ(RemoveProp(a, L"ZUVWarning"), &marker);
  // The first removal hands back the stored pointer, and the second finds nothing.
  EXPECT_EQ(RemoveProp(a, L"ZUVWarning"), nullptr);

  uint8_t alpha = 0;
  // Window b lacks WS_EX_LAYERED, so alpha cannot be set on it.
  EXPECT_FALSE(SetLayeredWindowAttributes(b, 0, 230, LWA_ALPHA)) << "not layered";
  using SetLayered = bool (*)(HWND, COLORREF, uint8_t, uint32_t);
  // ExportedFunction looks the function up by name; an unknown export such as UpdateLayeredWindow
  // gives nullptr.
  auto looked = reinterpret_cast<SetLayered>(zu::ExportedFunction("SetLayeredWindowAttributes"));
  ASSERT_NE(looked, nullptr);
  EXPECT_EQ(zu::ExportedFunction("UpdateLayeredWindow"), nullptr);
  EXPECT_TRUE(looked(a, 0, 230, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(a, nullptr, &alpha, nullptr));
  EXPECT_EQ(alpha, 230);
}

TEST_F(WindowTree, ListWindowsDescribesEachWindowForDrivers) {
  HWND frame = MakeShown("frame", WS_POPUP, {0, 0, 400, 300});
  MakeShown("view", WS_CHILD, {0, 30, 400, 300}, frame);
  HWND popup = Make("popup", WS_POPUP | WS_DISABLED, {5, 6, 7, 8}, frame, WS_EX_LAYERED);
  SetLayeredWindowAttributes(popup, 0, 230, LWA_ALPHA);
  std::vector<zu::WindowInfo> all = zu::ListWindows();
  auto find = [&](HWND w) {
    for (const zu::WindowInfo& i : all) {
      if (i.window == w) return i;
    }
    // A missing window yields an empty WindowInfo, so the checks below fail instead of reading
    // past the list.
    return zu::WindowInfo{};
  };
  zu::WindowInfo p = find(popup);
  EXPECT_EQ(p.className, zuvtest::kRecorderClass);
  EXPECT_EQ(p.rect.left, 5);
  EXPECT_EQ(p.rect.bottom, 8);
  // Window popup came from Make, not MakeShown, so it is still hidden.
  EXPECT_FALSE(p.visible);
  EXPECT_FALSE(p.enabled);
  EXPECT_EQ(p.alpha, 230);
  EXPECT_EQ(p.ownerClass, zuvtest::kRecorderClass);
  // An owned popup has an owner but no parent, so only ownerClass is filled in.
  EXPECT_EQ(p.parentClass, L"");
  EXPECT_EQ(find(GetWindow(frame, GW_CHILD)).parentClass, zuvtest::kRecorderClass);
}

TEST(SystemMetrics, TheVirtualScreenAndTheSettingsTheWindowsRead) {
  // A fresh process reports a 1280 by 1024 screen.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_GT(GetSystemMetrics(SM_CYBORDER), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYHSCROLL), 0);
  EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
  bool shadow = false;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0));
  EXPECT_TRUE(shadow);
  zu::SetDropShadow(false);
  ASSERT_TRUE(SystemParametersInfo(SPI_GETDROPSHADOW, 0, &shadow, 0));
  EXPECT_FALSE(shadow);
  // Restores the drop shadow so later tests see the default.
  zu::SetDropShadow(true);
  // A zero width is refused and leaves the size unchanged.
  EXPECT_FALSE(zu::SetScreenSize(0, 10));
  ASSERT_TRUE(zu::SetScreenSize(800, 600));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  // Puts the default size back for the tests that follow.
  ASSERT_TRUE(zu::SetScreenSize(zu::kDefaultScreenWidth, zu::kDefaultScreenHeight));
}

}  // namespace
