// Mouse routing, capture, cursors and popup menus: the rules the add-on's windows rely on,
// each as an expected message table.
#include "platform/user32/Menu.h"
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

class WindowInput : public WindowFixture {};

// Packs client coordinates into an lParam; the cast to uint16_t keeps a negative value as its
// 16-bit two's complement, so -90 becomes 0xFFA6 and GET_X_LPARAM reads it back as -90.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }
// Builds the lParam of WM_SETCURSOR and WM_MOUSEACTIVATE: the hit-test code in the low word and
// the triggering mouse message in the high word; a negative code such as HTERROR, -2, lands as
// 0xFFFE.
LPARAM Hit(int16_t hit, uint32_t message) {
  return MAKELPARAM(static_cast<uint16_t>(hit), static_cast<uint16_t>(message));
}

// message is the mouse message the injection must produce; button and down choose the injected
// button event and are ignored when message is WM_MOUSEMOVE.
struct RouteCase {
  const char* name;
  bool disabled;
  zu::MouseButton button;
  bool down;
  uint32_t message;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class WindowRouting : public WindowFixture, public ::testing::WithParamInterface<RouteCase> {};

// A disabled window gets no mouse messages but still WM_SETCURSOR carrying them (a popup
// that never takes input reacts to clicks that way); an enabled one gets both.
TEST_P(WindowRouting, SetCursorCarriesTheMouseMessageAndOnlyEnabledWindowsGetIt) {
  const RouteCase& c = GetParam();
  // The popup's client origin is 100,100, so the injected screen point 110,130 arrives as client
  // 10,30.
  HWND popup = MakeShown("popup", WS_POPUP | (c.disabled ? WS_DISABLED : 0), {100, 100, 232, 175});
  const POINT screen{110, 130};
  if (c.message == WM_MOUSEMOVE) {
    zu::InjectMouseMove(screen);
  } else {
    zu::InjectMouseButton(screen, c.button, c.down);
  }
  Pump();
  std::vector<Expected> table;
  // Only an enabled popup given a button down goes through activation, and those three messages
  // come before WM_SETCURSOR; a disabled one reports HTERROR as its hit test and gets no mouse
  // message at all.
  if (!c.disabled && c.down && c.message != WM_MOUSEMOVE) {  // the click activates the popup
    table.push_back({"popup", WM_MOUSEACTIVATE, kBoth, W(popup), Hit(HTCLIENT, c.message)});
    table.push_back({"popup", WM_ACTIVATE, kWParam, WA_ACTIVE});
    table.push_back({"popup", WM_SETFOCUS});
  }
  table.push_back(
      {"popup", WM_SETCURSOR, kBoth, W(popup), Hit(c.disabled ? HTERROR : HTCLIENT, c.message)});
  if (!c.disabled) table.push_back({"popup", c.message, kLParam, 0, At(10, 30)});
  seq_.Expect(table, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRouting,
    ::testing::Values(
        RouteCase{"DisabledMove", true, zu::MouseButton::Left, false, WM_MOUSEMOVE},
        RouteCase{"DisabledLeftDown", true, zu::MouseButton::Left, true, WM_LBUTTONDOWN},
        RouteCase{"DisabledRightUp", true, zu::MouseButton::Right, false, WM_RBUTTONUP},
        RouteCase{"DisabledMiddleDown", true, zu::MouseButton::Middle, true, WM_MBUTTONDOWN},
        RouteCase{"EnabledMove", false, zu::MouseButton::Left, false, WM_MOUSEMOVE},
        RouteCase{"EnabledLeftDown", false, zu::MouseButton::Left, true, WM_LBUTTONDOWN},
        RouteCase{"EnabledLeftUp", false, zu::MouseButton::Left, false, WM_LBUTTONUP},
        RouteCase{"EnabledRightDown", false, zu::MouseButton::Right, true, WM_RBUTTONDOWN},
        RouteCase{"EnabledMiddleUp", false, zu::MouseButton::Middle, false, WM_MBUTTONUP}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(WindowInput, TheCaptureHolderGetsEveryMouseMessageWhereverThePointerIs) {
  // Disabled, as a popup that never takes the focus but captures the mouse while shown.
  HWND holder = MakeShown("holder", WS_POPUP | WS_DISABLED, {100, 100, 200, 200});
  MakeShown("other", WS_POPUP, {300, 100, 400, 200});
  // SetCapture returns the previous holder, which is none here.
  EXPECT_EQ(SetCapture(holder), nullptr);
  zu::InjectMouseMove(POINT{350, 150});                               // over the other window
  zu::InjectMouseButton(POINT{10, 20}, zu::MouseButton::Left, true);  // over the desktop
  zu::InjectMouseButton(POINT{10, 20}, zu::MouseButton::Left, false);
  zu::InjectMouseButton(POINT{150, 150}, zu::MouseButton::Right, true);
  Pump();
  // Each point is converted to the holder's client area, whose origin is 100,100: 350,150 gives
  // 250,50 and 10,20 gives -90,-80. The button-down wParam carries the pressed button, the release
  // carries 0, and no WM_SETCURSOR is sent while the capture is held.
  seq_.Expect({{"holder", WM_MOUSEMOVE, kBoth, 0, At(250, 50)},
               {"holder", WM_LBUTTONDOWN, kBoth, MK_LBUTTON, At(-90, -80)},
               {"holder", WM_LBUTTONUP, kBoth, 0, At(-90, -80)},
               {"holder", WM_RBUTTONDOWN, kBoth, MK_RBUTTON, At(50, 50)}},
              "mouse events while captured");
  EXPECT_EQ(GET_X_LPARAM(At(-90, -80)), -90) << "client coordinates keep their sign";
}

TEST_F(WindowInput, HidingTheCaptureHolderReleasesTheCapture) {
  HWND holder = MakeShown("holder", WS_POPUP, {0, 0, 50, 50});
  SetCapture(holder);
  ShowWindow(holder, SW_HIDE);
  // WM_CAPTURECHANGED comes between the two position messages with lParam 0, since no window takes
  // the capture over.
  seq_.Expect({{"holder", WM_SHOWWINDOW, kWParam, 0},
               {"holder", WM_WINDOWPOSCHANGING},
               {"holder", WM_CAPTURECHANGED, kLParam, 0, 0},
               {"holder", WM_WINDOWPOSCHANGED}},
              "ShowWindow(SW_HIDE) on the capture's holder");
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowInput, TakingOrReleasingTheCaptureTellsTheLoser) {
  HWND first = MakeShown("first", WS_POPUP, {0, 0, 50, 50});
  HWND second = MakeShown("second", WS_POPUP, {0, 0, 50, 50});
  SetCapture(first);
  EXPECT_EQ(SetCapture(second), first);
  ReleaseCapture();
  // The first loser is told the new holder's handle; on release the second gets 0.
  seq_.Expect({{"first", WM_CAPTURECHANGED, kLParam, 0, L(second)},
               {"second", WM_CAPTURECHANGED, kLParam, 0, 0}},
              "SetCapture(first), SetCapture(second), ReleaseCapture()");
}

TEST_F(WindowInput, TheUserFocusingAnotherWindowReleasesTheCapture) {
  HWND browser = MakeShown("browser", WS_POPUP, {0, 0, 400, 300});
  // rating is created with browser as its owner and disabled, so it never takes the focus itself.
  HWND rating = MakeShown("rating", WS_POPUP | WS_DISABLED, {10, 10, 100, 100}, browser);
  SetCapture(rating);
  ASSERT_TRUE(zu::DriveFocus(browser));
  // The capture is dropped before the activation and focus messages reach browser.
  seq_.Expect({{"rating", WM_CAPTURECHANGED, kLParam, 0, 0},
               {"browser", WM_ACTIVATE, kBoth, WA_ACTIVE, 0},
               {"browser", WM_SETFOCUS, kWParam, 0}},
              "DriveFocus(browser) while the popup holds the capture");
}

TEST_F(WindowInput, DisabledChildrenPassTheMouseToTheirParent) {
  HWND parent = MakeShown("parent", WS_POPUP, {100, 100, 300, 300});
  MakeShown("child", WS_CHILD | WS_DISABLED, {10, 10, 60, 60}, parent);
  // Screen 120,120 lies over the disabled child, yet every message goes to the parent, with client
  // coordinates 20,20 from the parent's origin 100,100.
  zu::InjectMouseButton(POINT{120, 120}, zu::MouseButton::Left, true);
  Pump();
  seq_.Expect({{"parent", WM_MOUSEACTIVATE},
               {"parent", WM_ACTIVATE, kWParam, WA_ACTIVE},
               {"parent", WM_SETFOCUS},
               {"parent", WM_SETCURSOR, kBoth, W(parent), Hit(HTCLIENT, WM_LBUTTONDOWN)},
               {"parent", WM_LBUTTONDOWN, kLParam, 0, At(20, 20)}},
              "a click on a disabled child");
}

TEST_F(WindowInput, AClickAsksTheChildsParentWhetherToActivateOrDropTheClick) {
  HWND parent = MakeShown("parent", WS_POPUP, {0, 0, 200, 200});
  MakeShown("child", WS_CHILD, {50, 50, 150, 150}, parent);
  // Answers makes the parent return these values: MA_NOACTIVATEANDEAT refuses activation and
  // discards the click, and 1 for WM_SETCURSOR ends the cursor handling at the parent.
  zuvtest::Answers()[{parent, WM_MOUSEACTIVATE}] = MA_NOACTIVATEANDEAT;
  zuvtest::Answers()[{parent, WM_SETCURSOR}] = 1;
  zu::InjectMouseButton(POINT{60, 60}, zu::MouseButton::Left, true);
  Pump();
  // The child's WM_MOUSEACTIVATE is passed up to the parent, both carrying the top-level parent as
  // wParam; the discarded click sends no WM_LBUTTONDOWN and leaves no window active.
  seq_.Expect({{"child", WM_MOUSEACTIVATE, kBoth, W(parent), Hit(HTCLIENT, WM_LBUTTONDOWN)},
               {"parent", WM_MOUSEACTIVATE, kBoth, W(parent), Hit(HTCLIENT, WM_LBUTTONDOWN)},
               {"child", WM_SETCURSOR},
               {"parent", WM_SETCURSOR}},
              "a click the parent neither activates nor lets through");
  EXPECT_EQ(GetActiveWindow(), nullptr);

  // Once active, clicks go straight through.
  ASSERT_TRUE(zu::DriveFocus(parent));
  // Clears the messages DriveFocus produced so only the two clicks are compared.
  Log().clear();
  zu::InjectMouseButton(POINT{60, 60}, zu::MouseButton::Left, false);
  zu::InjectMouseButton(POINT{60, 60}, zu::MouseButton::Left, true);
  Pump();
  // Both WM_SETCURSOR pairs come first and both button messages after, with MK_LBUTTON in the
  // down's wParam; the release arrives even though the press before it was discarded.
  seq_.Expect({{"child", WM_SETCURSOR},
               {"parent", WM_SETCURSOR},
               {"child", WM_SETCURSOR},
               {"parent", WM_SETCURSOR},
               {"child", WM_LBUTTONUP},
               {"child", WM_LBUTTONDOWN, kWParam, MK_LBUTTON}},
              "clicks in the active window");
}

TEST_F(WindowInput, SetCursorAsksTheParentFirstAndSetsTheClassCursor) {
  HWND parent = MakeShown("parent", WS_POPUP, {0, 0, 200, 200});
  HWND child = MakeShown("child", WS_CHILD, {50, 50, 150, 150}, parent);
  // Clearing the cursor first means the cursor read afterwards was set while the move was handled,
  // with neither window answering WM_SETCURSOR.
  SetCursor(nullptr);
  zu::InjectMouseMove(POINT{60, 70});
  Pump();
  // The child passes WM_SETCURSOR to the parent, which sees the child's handle as wParam; the move
  // then arrives at client 10,20 from the child's origin 50,50.
  seq_.Expect({{"child", WM_SETCURSOR, kBoth, W(child), Hit(HTCLIENT, WM_MOUSEMOVE)},
               {"parent", WM_SETCURSOR, kBoth, W(child), Hit(HTCLIENT, WM_MOUSEMOVE)},
               {"child", WM_MOUSEMOVE, kLParam, 0, At(10, 20)}},
              "a move over a child");
  EXPECT_EQ(zu::CursorName(GetCursor()), "arrow");
  POINT pointer;
  ASSERT_TRUE(GetCursorPos(&pointer));
  EXPECT_EQ(pointer.x, 60);
  EXPECT_EQ(pointer.y, 70);

  // A window that sets a cursor of its own answers TRUE, and the class cursor stays unset.
  zuvtest::Answers()[{child, WM_SETCURSOR}] = 1;
  // The hand is set beforehand and must still be there after the move, because the child now
  // answers TRUE.
  SetCursor(LoadCursor(nullptr, IDC_HAND));
  zu::InjectMouseMove(POINT{61, 70});
  Pump();
  EXPECT_EQ(zu::CursorName(GetCursor()), "hand");
}

TEST_F(WindowInput, OnlyTheSystemCursorsLoad) {
  EXPECT_EQ(zu::CursorName(LoadCursor(nullptr, IDC_ARROW)), "arrow");
  EXPECT_EQ(zu::CursorName(LoadCursor(nullptr, IDC_HAND)), "hand");
  EXPECT_EQ(LoadCursor(nullptr, reinterpret_cast<const wchar_t*>(32513)), nullptr);
}

// ---- Popup menus ------------------------------------------------------------------------

// Builds the way a toolbar menu is built: last entry first, each inserted at position 0.
HMENU BuildMenu() {
  struct Item {
    const wchar_t* text;  // null: separator
    uint32_t id;
    uint32_t state;
    bool radio;
  };
  const Item items[] = {{L"&Refresh", 146, MFS_GRAYED, false},
                        {nullptr, 0, 0, false},
                        {L"&Settings", 147, 0, false},
                        {nullptr, 0, 0, false},
                        {L"&Enabled", 149, MFS_CHECKED, true}};
  HMENU menu = CreatePopupMenu();
  // Walking the array backwards while inserting each entry at position 0 leaves the menu in array
  // order: Refresh, separator, Settings, separator, Enabled.
  for (int i = 4; i >= 0; --i) {
    MENUITEMINFOW info;
    if (!items[i].text) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
    } else {
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
      info.fType = items[i].radio ? MFT_RADIOCHECK : MFT_STRING;
      info.wID = items[i].id;
      info.fState = items[i].state;
      info.dwTypeData = const_cast<wchar_t*>(items[i].text);
    }
    // true makes 0 a position rather than a command id.
    EXPECT_TRUE(InsertMenuItem(menu, 0, true, &info));
  }
  return menu;
}

// choice is the position SetNextMenuChoice preselects; command is what TrackPopupMenu must return.
struct MenuCase {
  const char* name;
  int choice;  // position from 1; 0 none
  int command;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class PopupMenuChoice : public ::testing::TestWithParam<MenuCase> {};

TEST_P(PopupMenuChoice, TrackingAnswersThePresetEntryOrCancels) {
  const MenuCase& c = GetParam();
  HMENU menu = BuildMenu();
  if (c.choice) zu::SetNextMenuChoice(c.choice);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 40, 50, 0, nullptr, nullptr),
            c.command);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0)
      << "the choice holds for one menu";
  EXPECT_TRUE(DestroyMenu(menu));
  // A second destroy of the same handle fails.
  EXPECT_FALSE(DestroyMenu(menu));
}

// Only positions 3 and 5 yield commands: position 1 is grayed, 2 is a separator and 6 lies past
// the five entries, and each returns 0 just as no choice does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupMenuChoice,
    ::testing::Values(MenuCase{"NoChoice", 0, 0}, MenuCase{"Greyed", 1, 0},
                      MenuCase{"Separator", 2, 0}, MenuCase{"Settings", 3, 147},
                      MenuCase{"Enabled", 5, 149}, MenuCase{"PastTheEnd", 6, 0}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST(PopupMenu, TheTrackedMenuIsRecordedInOrderWithItsStates) {
  HMENU menu = BuildMenu();
  EXPECT_EQ(GetMenuItemCount(menu), 5);
  zu::SetNextMenuChoice(3);
  TrackPopupMenu(menu, TPM_RETURNCMD, 40, 50, 0, nullptr, nullptr);
  // The menu is destroyed before the record is read, so what LastTrackedMenu reports must outlive
  // the menu.
  DestroyMenu(menu);
  zu::TrackedMenu tracked;
  ASSERT_TRUE(zu::LastTrackedMenu(tracked));
  ASSERT_EQ(tracked.entries.size(), 5u);
  EXPECT_EQ(tracked.entries[0].text, L"&Refresh");
  EXPECT_TRUE(tracked.entries[0].grayed);
  EXPECT_TRUE(tracked.entries[1].separator);
  EXPECT_EQ(tracked.entries[2].id, 147u);
  EXPECT_FALSE(tracked.entries[2].checked);
  EXPECT_TRUE(tracked.entries[4].checked);
  EXPECT_TRUE(tracked.entries[4].radio);
  EXPECT_EQ(tracked.at.x, 40);
  EXPECT_EQ(tracked.chosen, 147);
}

TEST_F(WindowInput, WithoutReturnCmdTheChoiceIsPostedAsACommand) {
  HWND owner = MakeShown("owner", WS_POPUP, {0, 0, 10, 10});
  HMENU menu = BuildMenu();
  zu::SetNextMenuChoice(5);
  // Without TPM_RETURNCMD the call returns nonzero and posts the chosen id, 149 for position 5, to
  // the owner as WM_COMMAND; the post is delivered only by Pump.
  EXPECT_EQ(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr), 1);
  DestroyMenu(menu);
  Pump();
  seq_.Expect({{"owner", WM_COMMAND, kWParam, 149}}, "TrackPopupMenu without TPM_RETURNCMD");
}

}  // namespace
