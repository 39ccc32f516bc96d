// The messages a window receives while it is created, shown, placed, subclassed, focused and
// destroyed: one expected table per action.
#include "tests/platform/WindowRecorder.h"

namespace zu = zuv::user32;
using zuvtest::Expected;
using zuvtest::kBoth;
using zuvtest::kLParam;
using zuvtest::kWParam;
using zuvtest::L;
using zuvtest::Log;
using zuvtest::W;
using zuvtest::WindowFixture;

namespace {

// The fixture adds nothing of its own: each test gets the recorder class, an empty log and queue,
// and TearDown destroys every window in made_, newest first.
class WindowMessages : public WindowFixture {};

// The window is built with CreateWindowEx rather than Make, so its creation messages stay in the
// log and can be compared.
TEST_F(WindowMessages, CreatingAHiddenPopupSendsCreationSizeAndMove) {
  CREATESTRUCTW seen;
  // `seen` is never filled in; only its address travels as the creation parameter, and the check
  // below compares that address with what WM_CREATE carried.
  HWND popup = CreateWindowEx(0, zuvtest::kRecorderClass, L"title", WS_POPUP, 10, 20, 100, 50,
                              nullptr, nullptr, nullptr, &seen);
  ASSERT_NE(popup, nullptr);
  made_.push_back(popup);
  seq_.Name(popup, "popup");
  EXPECT_EQ(zuvtest::LastCreateParam(), &seen) << "the creation parameter reaches WM_CREATE";
  // The geometry comes back in the parameters: width 100 and height 50 packed into WM_SIZE's
  // lParam, the origin (10, 20) into WM_MOVE's, whose wParam is not checked.
  seq_.Expect({{"popup", WM_NCCREATE},
               {"popup", WM_CREATE},
               {"popup", WM_SIZE, kBoth, SIZE_RESTORED, MAKELPARAM(100, 50)},
               {"popup", WM_MOVE, kLParam, 0, MAKELPARAM(10, 20)}},
              "CreateWindowEx(WS_POPUP)");
  EXPECT_FALSE(IsWindowVisible(popup));
  // With the window hidden, pumping must dispatch nothing, which the empty table asserts.
  Pump();
  seq_.Expect({}, "a hidden window is not painted");
}

TEST_F(WindowMessages, CreatingAVisiblePopupShowsActivatesFocusesAndPaintsIt) {
  HWND popup = CreateWindowEx(0, zuvtest::kRecorderClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  made_.push_back(popup);
  seq_.Name(popup, "popup");
  // Entries without a check compare only window and message; WM_SHOWWINDOW's wParam 1 means shown,
  // WM_ACTIVATE's lParam 0 means no window lost activation, and WM_SETFOCUS's wParam 0 means
  // nothing had the focus before.
  seq_.Expect({{"popup", WM_NCCREATE},
               {"popup", WM_CREATE},
               {"popup", WM_SIZE},
               {"popup", WM_MOVE},
               {"popup", WM_SHOWWINDOW, kWParam, 1},
               {"popup", WM_WINDOWPOSCHANGING},
               {"popup", WM_WINDOWPOSCHANGED},
               {"popup", WM_ACTIVATE, kBoth, WA_ACTIVE, 0},
               {"popup", WM_SETFOCUS, kWParam, 0}},
              "CreateWindowEx(WS_POPUP | WS_VISIBLE)");
  EXPECT_EQ(GetActiveWindow(), popup);
  EXPECT_EQ(GetFocus(), popup);
  Pump();
  // The paint comes only from the queue, and the erase is logged after WM_PAINT because it is sent
  // while the paint is handled.
  seq_.Expect({{"popup", WM_PAINT}, {"popup", WM_ERASEBKGND}}, "the first paint");
}

TEST_F(WindowMessages, PlacingTopmostAndShowingWithoutActivationActivatesNothing) {
  // The browser is shown and given focus, then Settle empties the log, so the tables below see
  // only the rating window.
  HWND browser = MakeShown("browser", WS_POPUP, {0, 0, 400, 300});
  zu::DriveFocus(browser);
  Settle();
  HWND rating = Make("rating", WS_POPUP | WS_DISABLED, {0, 0, 328, 624}, browser);
  // SWP_NOSIZE makes the 0, 0 size arguments ignored and keeps 328 by 624; only the move to (30,
  // 40) is reported.
  SetWindowPos(rating, HWND_TOPMOST, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  seq_.Expect({{"rating", WM_WINDOWPOSCHANGING},
               {"rating", WM_WINDOWPOSCHANGED},
               {"rating", WM_MOVE, kLParam, 0, MAKELPARAM(30, 40)}},
              "SetWindowPos(HWND_TOPMOST, SWP_NOSIZE | SWP_NOACTIVATE)");
  // SW_SHOWNA shows without activating, so the browser must keep both activation and focus.
  ShowWindow(rating, SW_SHOWNA);
  seq_.Expect({{"rating", WM_SHOWWINDOW, kWParam, 1},
               {"rating", WM_WINDOWPOSCHANGING},
               {"rating", WM_WINDOWPOSCHANGED}},
              "ShowWindow(SW_SHOWNA)");
  EXPECT_EQ(GetActiveWindow(), browser);
  EXPECT_EQ(GetFocus(), browser);
  EXPECT_TRUE(GetWindowLongPtr(rating, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // A window made later stays below the topmost one.
  HWND later = MakeShown("later", WS_POPUP, {0, 0, 400, 300});
  // (35, 45) lies in both the rating window (30..358, 40..664) and the later one (0..400, 0..300);
  // the topmost one wins. (390, 290) is right of the rating window, so only the later one is
  // there.
  EXPECT_EQ(WindowFromPoint(POINT{35, 45}), rating);
  EXPECT_EQ(WindowFromPoint(POINT{390, 290}), later);
}

TEST_F(WindowMessages, ResizingWithoutMovingOrRedrawingSendsOnlyTheSize) {
  HWND popup = MakeShown("popup", WS_POPUP, {5, 5, 105, 105});
  // SWP_NOMOVE ignores the 0, 0 position, so left stays 5 and bottom becomes 5 + 40 = 45;
  // SWP_NOREDRAW leaves nothing to paint, so no WM_PAINT appears after Pump.
  SetWindowPos(popup, nullptr, 0, 0, 100, 40,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  Pump();
  seq_.Expect({{"popup", WM_WINDOWPOSCHANGING},
               {"popup", WM_WINDOWPOSCHANGED},
               {"popup", WM_SIZE, kLParam, 0, MAKELPARAM(100, 40)}},
              "SetWindowPos(size, SWP_NOREDRAW)");
  RECT r;
  ASSERT_TRUE(GetWindowRect(popup, &r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 45);
}

// The subclass procedures keep the previous procedure in a property, as a window's watcher
// does; messages run through the newest first.
std::vector<std::string>& Calls() {
  // One list shared by both subclass procedures; each test clears it before use.
  static std::vector<std::string> calls;
  return calls;
}
// For WM_USER, records the layer's name before forwarding, so the outer layer is listed first,
// then calls the procedure saved under `prop` and adds 1 to its result; other messages pass
// through unchanged.
LRESULT Through(HWND window, const wchar_t* prop, const char* name, uint32_t message, WPARAM wParam,
                LPARAM lParam) {
  if (message == WM_USER) Calls().push_back(name);
  auto previous = reinterpret_cast<WNDPROC>(GetProp(window, prop));
  return CallWindowProc(previous, window, message, wParam, lParam) + (message == WM_USER ? 1 : 0);
}
LRESULT InnerProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
  return Through(w, L"Inner", "inner", m, wp, lp);
}
LRESULT OuterProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
  return Through(w, L"Outer", "outer", m, wp, lp);
}

// Installs `proc` and saves the replaced procedure under `prop`; installing Inner first saves the
// class procedure, then Outer saves InnerProc, which is what makes the chain.
void Subclass(HWND window, const wchar_t* prop, WNDPROC proc) {
  LONG_PTR previous = SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  // A zero here would leave the layer nothing to forward to, so the property is not set.
  ASSERT_NE(previous, 0);
  ASSERT_TRUE(SetProp(window, prop, reinterpret_cast<void*>(previous)));
}

TEST_F(WindowMessages, SubclassChainsCallThroughInOrderAndUnwind) {
  HWND view = MakeShown("view", WS_POPUP, {0, 0, 50, 50});
  Calls().clear();
  Subclass(view, L"Inner", &InnerProc);
  Subclass(view, L"Outer", &OuterProc);
  // Outer adds 1 to inner's result, which adds 1 to the class procedure's 0, giving 2.
  EXPECT_EQ(SendMessage(view, WM_USER, 0, 0), 2) << "each layer saw the result of the next";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"outer", "inner"}));
  // Only the class procedure writes the log, so the two layers still produce a single entry.
  seq_.Expect({{"view", WM_USER}}, "the class procedure ends the chain");

  // Taking the outer layer off restores the inner one.
  auto inner = reinterpret_cast<LONG_PTR>(RemoveProp(view, L"Outer"));
  // SetWindowLongPtr returns the procedure it replaced, which must be OuterProc.
  EXPECT_EQ(SetWindowLongPtr(view, GWLP_WNDPROC, inner), reinterpret_cast<LONG_PTR>(&OuterProc));
  Calls().clear();
  PostMessage(view, WM_USER, 0, 0);
  Pump();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"inner"})) << "posted messages take the same path";
  seq_.Expect({{"view", WM_USER}}, "after unsubclassing the outer layer");
  EXPECT_EQ(GetProp(view, L"Outer"), nullptr);
}

TEST_F(WindowMessages, DrivenFocusDeactivatesAndDefocusesTheLoser) {
  HWND first = MakeShown("first", WS_POPUP, {0, 0, 50, 50});
  HWND second = MakeShown("second", WS_POPUP, {60, 0, 110, 50});
  // The log is cleared after the first focus change so the table holds only the switch.
  ASSERT_TRUE(zu::DriveFocus(first));
  Log().clear();
  ASSERT_TRUE(zu::DriveFocus(second));
  // Deactivation and activation come first, then losing and gaining focus; each message's
  // parameter names the other window.
  seq_.Expect({{"first", WM_ACTIVATE, kBoth, WA_INACTIVE, L(second)},
               {"second", WM_ACTIVATE, kBoth, WA_ACTIVE, L(first)},
               {"first", WM_KILLFOCUS, kWParam, W(second)},
               {"second", WM_SETFOCUS, kWParam, W(first)}},
              "DriveFocus(second)");
  EXPECT_EQ(GetFocus(), second);
}

TEST_F(WindowMessages, DisabledWindowsTakeNoFocusAndDisablingTakesItAway) {
  HWND popup = MakeShown("popup", WS_POPUP | WS_DISABLED, {0, 0, 50, 50});
  EXPECT_FALSE(zu::DriveFocus(popup));
  EXPECT_EQ(SetFocus(popup), nullptr);
  // Both refused attempts must leave the log empty.
  seq_.Expect({}, "a disabled window refuses the focus");

  HWND other = MakeShown("other", WS_POPUP, {0, 0, 50, 50});
  ASSERT_TRUE(zu::DriveFocus(other));
  Log().clear();
  EnableWindow(other, false);
  // Disabling the focus window takes the focus away first, with no successor (wParam 0), then
  // reports the disabling (wParam 0), leaving no focus.
  seq_.Expect({{"other", WM_KILLFOCUS, kWParam, 0}, {"other", WM_ENABLE, kWParam, 0}},
              "EnableWindow(false) on the focus window");
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowMessages, DestroyingATreeSendsDestroyDownAndNcDestroyUp) {
  HWND parent = Make("parent", WS_POPUP, {0, 0, 100, 100});
  HWND child = Make("child", WS_CHILD, {0, 0, 10, 10}, parent);
  // The owner passed is the child; the check below shows its top-level parent becomes the owner.
  HWND owned = Make("owned", WS_POPUP, {0, 0, 10, 10}, child);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), parent) << "a child given as owner stands for its top";
  // Timer 5 fires only after a second, so it is still pending when the tree is destroyed.
  SetTimer(child, 5, 1000, nullptr);
  ASSERT_TRUE(DestroyWindow(parent));
  // The owned window goes completely first; then the parent's WM_DESTROY precedes its child's, and
  // the child's WM_NCDESTROY precedes the parent's.
  seq_.Expect({{"owned", WM_DESTROY},
               {"owned", WM_NCDESTROY},
               {"parent", WM_DESTROY},
               {"child", WM_DESTROY},
               {"child", WM_NCDESTROY},
               {"parent", WM_NCDESTROY}},
              "DestroyWindow(parent)");
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(KillTimer(child, 5)) << "the destroyed window's timers went with it";
}

}  // namespace
