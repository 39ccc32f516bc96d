// The stand-in browser on the screen: the windows of a browser window and their layout, what
// the content view shows of a page, and the screen commands of the script (parsing, and what
// they cause by the time they return).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/PageReader.h"
#include "host/ScreenCommands.h"
#include "host/ScriptRunner.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/user32/Menu.h"
#include "tests/host/ScriptOutput.h"
#include "tests/host/SiteServer.h"
#include "tests/support/Profile.h"

namespace {

namespace zp = zuv::platform;
using zuv::host::BrowserWindow;
using zuv::host::Host;
using zuv::host::HostOptions;
using zuv::host::ScreenCommand;
using Kind = zuv::host::ScreenCommand::Kind;
using zuv::user32::MouseButton;

// The rectangle is written as "left,top,right,bottom" so two rectangles compare as strings and a
// failure prints all four numbers.
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// GetWindowRect gives the window's outer rectangle in screen coordinates, the same coordinates the
// screen commands take.
RECT ScreenRect(HWND window) {
  RECT rect;
  EXPECT_TRUE(GetWindowRect(window, &rect));
  return rect;
}

// --- Parsing ------------------------------------------------------------------------------

struct ParseCase {
  // Each case is one line and what it must parse to. A field the command does not use is expected
  // at its default: 0, Left, or an empty file.
  const char* line;
  Kind kind;
  int x, y;
  MouseButton button;
  int menuChoice;
  const char* file;
};

// Numbers may be negative and may reach 32767 in either direction, and blanks may repeat. The
// button defaults to left, "menu none" leaves menuChoice at 0, and resize and moveto keep their
// two numbers in x and y.
TEST(ScreenCommandTest, LinesParseIntoTheirCommands) {
  const ParseCase cases[] = {
      {"click 10 20", Kind::Click, 10, 20, MouseButton::Left, 0, ""},
      {"click -5 7 right", Kind::Click, -5, 7, MouseButton::Right, 0, ""},
      {"click 0 32767 middle", Kind::Click, 0, 32767, MouseButton::Middle, 0, ""},
      {"click 1 2 left", Kind::Click, 1, 2, MouseButton::Left, 0, ""},
      {"mouse 3   4", Kind::Mouse, 3, 4, MouseButton::Left, 0, ""},
      {"press 5 6", Kind::Press, 5, 6, MouseButton::Left, 0, ""},
      {"press -32767 6 right", Kind::Press, -32767, 6, MouseButton::Right, 0, ""},
      {"release 7 8 middle", Kind::Release, 7, 8, MouseButton::Middle, 0, ""},
      {"drag 1 2 3 4", Kind::Drag, 1, 2, MouseButton::Left, 0, ""},
      {"drag 1 2 -3 4 right", Kind::Drag, 1, 2, MouseButton::Right, 0, ""},
      {"menu 6", Kind::Menu, 0, 0, MouseButton::Left, 6, ""},
      {"menu none", Kind::Menu, 0, 0, MouseButton::Left, 0, ""},
      {"focus", Kind::Focus, 0, 0, MouseButton::Left, 0, ""},
      {"resize 640 480", Kind::Resize, 640, 480, MouseButton::Left, 0, ""},
      {"moveto -100 0", Kind::MoveTo, -100, 0, MouseButton::Left, 0, ""},
      {"windows", Kind::Windows, 0, 0, MouseButton::Left, 0, ""},
      {"screenshot /tmp/shot.png", Kind::Screenshot, 0, 0, MouseButton::Left, 0, "/tmp/shot.png"},
  };
  for (const ParseCase& c : cases) {
    // Each line gets a fresh command, so the defaults of unused fields are tested rather than left
    // over from the line before.
    ScreenCommand command;
    std::string error;
    ASSERT_TRUE(zuv::host::ParseScreenCommand(c.line, command, error)) << c.line << ": " << error;
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.x, c.x) << c.line;
    EXPECT_EQ(command.y, c.y) << c.line;
    EXPECT_EQ(command.button, c.button) << c.line;
    EXPECT_EQ(command.menuChoice, c.menuChoice) << c.line;
    EXPECT_EQ(command.file, c.file) << c.line;
  }
}

// x and y keep the start, and toX and toY keep the end. Both ends of the -32767..32767 range are
// accepted.
TEST(ScreenCommandTest, ADragKeepsWhereItEnds) {
  ScreenCommand command;
  std::string error;
  ASSERT_TRUE(zuv::host::ParseScreenCommand("drag -1 2 32767 -32767", command, error)) << error;
  EXPECT_EQ(command.toX, 32767);
  EXPECT_EQ(command.toY, -32767);
}

TEST(ScreenCommandTest, MalformedLinesAreRefusedWithTheUsage) {
  // These are refused: too few or too many words, an unknown button, numbers that are not plain
  // decimals ("1-", "-", "1e3"), numbers past 32767 or past int, menu 0 or a word, a size of zero
  // or below, and an unknown first word, which is named in its error.
  const std::pair<const char*, const char*> cases[] = {
      {"click 10", "usage: click X Y [left|right|middle]"},
      {"click 10 20 up", "usage: click X Y [left|right|middle]"},
      {"click x 20", "usage: click X Y [left|right|middle]"},
      {"click 1- 2", "usage: click X Y [left|right|middle]"},
      {"click - 2", "usage: click X Y [left|right|middle]"},
      {"click 1e3 2", "usage: click X Y [left|right|middle]"},
      {"click 10 20 left more", "usage: click X Y [left|right|middle]"},
      {"mouse 40000 1", "usage: mouse X Y"},
      {"press 1", "usage: press X Y [left|right|middle]"},
      {"press 1 2 down", "usage: press X Y [left|right|middle]"},
      {"release 1 2 left 3", "usage: release X Y [left|right|middle]"},
      {"drag 1 2 3", "usage: drag X1 Y1 X2 Y2 [left|right|middle]"},
      {"drag 1 2 3 40000", "usage: drag X1 Y1 X2 Y2 [left|right|middle]"},
      {"drag 1 2 3 4 up", "usage: drag X1 Y1 X2 Y2 [left|right|middle]"},
      {"drag 1 2 3 4 left 5", "usage: drag X1 Y1 X2 Y2 [left|right|middle]"},
      {"mouse 99999999999 1", "usage: mouse X Y"},
      {"menu", "usage: menu N|none"},
      {"menu 0", "usage: menu N|none"},
      {"menu two", "usage: menu N|none"},
      {"focus now", "usage: focus"},
      {"resize 0 10", "usage: resize W H"},
      {"resize -5 10", "usage: resize W H"},
      {"moveto 1", "usage: moveto X Y"},
      {"windows all", "usage: windows"},
      {"screenshot", "usage: screenshot FILE"},
      {"screenshot a.png b.png", "usage: screenshot FILE"},
      {"scroll 1 2", "not a screen command: scroll"},
  };
  for (const auto& [line, expected] : cases) {
    ScreenCommand command;
    std::string error;
    // The expected error is the command's usage line, the same for every way of getting that
    // command wrong.
    EXPECT_FALSE(zuv::host::ParseScreenCommand(line, command, error)) << line;
    EXPECT_EQ(error, expected) << line;
  }
}

// A name with a blank is quoted and one without is not. A missing owner is printed as "-", and
// visible and enabled come out as 1 and 0.
TEST(ScreenCommandTest, AWindowLineQuotesNamesWithBlanksAndMarksMissingOnes) {
  zuv::user32::WindowInfo info;
  info.className = L"Shell DocObject View";
  info.rect = RECT{-3, 4, 50, 60};
  info.visible = true;
  info.enabled = false;
  info.alpha = 242;
  info.parentClass = L"IEFrame";
  EXPECT_EQ(zuv::host::WindowLine(info),
            "window class=\"Shell DocObject View\" rect=-3,4,50,60 visible=1 enabled=0 alpha=242 parent=IEFrame "
            "owner=-");
}

// --- What the view shows of a page ----------------------------------------------------------

struct PageCase {
  const char* name;
  std::string html;
  std::wstring title;
  std::wstring text;
};

// The title's blanks collapse to single ones, and style, script, meta, noscript and template are
// not read. Each block and each <br> starts a line, inline elements join with one blank, and only
// the first title counts.
TEST(PageReaderTest, TheTitleAndTheReadableTextWithBlocksOnTheirOwnLines) {
  const PageCase cases[] = {
      {"blocks and blanks",
       "<html><head><title>  A \n page </title><style>p { color: red }</style><meta name=x content=y></head>"
       "<body><h1>Head</h1><p>one   two\n three</p><script>var x = 1;</script><p>four<br>five <b>bold</b></p>"
       "</body></html>",
       L"A page", L"Head\none two three\nfour\nfive bold"},
      {"no title, only blanks", "<html><body>  \n <p> </p></body></html>", L"", L""},
      {"links side by side", "<p><a href=/>Home</a>\n <a href=/about>About</a><b>!</b></p>", L"", L"Home About !"},
      {"the first title only", "<title>first</title><title>second</title><p>text</p>", L"first", L"text"},
      {"hidden elements", "<body><noscript>no</noscript><template>t</template><ul><li>a</li><li>b</li></ul></body>",
       L"", L"a\nb"},
  };
  for (const PageCase& c : cases) {
    ComPtr<IHTMLDocument2> document;
    ASSERT_EQ(zuv::mshtml::ParseDocument(c.html, L"http://page.test/", document), S_OK) << c.name;
    std::wstring title, text;
    zuv::host::ReadPageText(document.get(), title, text);
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(text, c.text) << c.name << ": " << zp::WideToUtf8(text);
    zuv::mshtml::TearDownDocument(document.get());
  }
}

TEST(PageReaderTest, LongAndDeepPagesAreCutNotFollowedToTheEnd) {
  ComPtr<IHTMLDocument2> document;
  // The page holds three times the limit, so the cut is seen: the text is exactly kPageTextLimit
  // characters long.
  std::string longPage = "<p>" + std::string(3 * zuv::host::kPageTextLimit, 'a') + "</p>";
  ASSERT_EQ(zuv::mshtml::ParseDocument(longPage, L"http://page.test/", document), S_OK);
  std::wstring title, text;
  zuv::host::ReadPageText(document.get(), title, text);
  EXPECT_EQ(text.size(), zuv::host::kPageTextLimit);
  zuv::mshtml::TearDownDocument(document.get());

  std::string deep = "<p>shallow</p>";
  // Twice kPageTextDepth nested spans put "deep" below the depth that is read, so only "shallow"
  // remains.
  for (int i = 0; i < 2 * zuv::host::kPageTextDepth; ++i) deep += "<span>";
  deep += "deep";
  ASSERT_EQ(zuv::mshtml::ParseDocument(deep, L"http://page.test/", document), S_OK);
  // title and text still hold the long page's results here. The expected "shallow" shows that
  // ReadPageText replaces them instead of adding to them.
  zuv::host::ReadPageText(document.get(), title, text);
  EXPECT_EQ(text, L"shallow");
  zuv::mshtml::TearDownDocument(document.get());

  // A null document gives empty text.
  zuv::host::ReadPageText(nullptr, title, text);
  EXPECT_EQ(text, L"");
}

// --- Browser windows on the screen ------------------------------------------------------------

// What a window procedure put in place by the test heard, in order, and the answers its menu got.
struct Heard {
  std::mutex mutex;  // guards the rest
  std::vector<std::string> messages;
  std::vector<int> chosen;
  WNDPROC previous = nullptr;
};
// The record is global because a window procedure takes no captured state. The procedure runs on
// the window's thread while the test reads the vectors on its own thread.
Heard heard;

// Each mouse message gets a name and its client coordinates. A move while the left button is held
// is named drag, so a move with only the middle button held stays a move.
LRESULT RecordingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  const char* name = message == WM_MOUSEMOVE     ? ((wParam & MK_LBUTTON) ? "drag" : "move")
                     : message == WM_LBUTTONDOWN ? "ldown"
                     : message == WM_LBUTTONUP   ? "lup"
                     : message == WM_RBUTTONDOWN ? "rdown"
                     : message == WM_RBUTTONUP   ? "rup"
                     : message == WM_MBUTTONDOWN ? "mdown"
                     : message == WM_MBUTTONUP   ? "mup"
                                                 : nullptr;
  if (name) {
    std::lock_guard lock(heard.mutex);
    heard.messages.push_back(std::string(name) + "(" + std::to_string(GET_X_LPARAM(lParam)) + "," +
                             std::to_string(GET_Y_LPARAM(lParam)) + ")");
  }
  // A right button release opens a popup of three items: id 11, a separator, and id 13. With
  // TPM_RETURNCMD, TrackPopupMenu returns the chosen id, or 0 when nothing is chosen, and the
  // "menu N" command decides that answer.
  if (message == WM_RBUTTONUP) {
    HMENU menu = CreatePopupMenu();
    wchar_t first[] = L"First", third[] = L"Third";
    MENUITEMINFOW item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    item.wID = 11;
    item.dwTypeData = first;
    InsertMenuItem(menu, 0, true, &item);
    item.fType = MFT_SEPARATOR;
    InsertMenuItem(menu, 1, true, &item);
    item.fType = MFT_STRING;
    item.wID = 13;
    item.dwTypeData = third;
    InsertMenuItem(menu, 2, true, &item);
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // TrackPopupMenu takes screen coordinates, while the message gave the point in the window's
    // client area.
    ClientToScreen(window, &at);
    int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menu);
    std::lock_guard lock(heard.mutex);
    heard.chosen.push_back(chosen);
  }
  // Every message, recorded or not, goes on to the band's own procedure.
  return CallWindowProc(heard.previous, window, message, wParam, lParam);
}

class BrowserScreenTest : public zuvtest::ProfileTest {
 protected:
  void SetUp() override {
    // Input state is reset before each test's host is made.
    zuv::user32::ResetInputState();
    out_ = std::tmpfile();
    ASSERT_TRUE(out_);
    HostOptions options;
    options.out = out_;
    host_ = std::make_unique<Host>(options);
    runner_ = std::make_unique<zuv::host::ScriptRunner>(*host_, stderr);
  }
  void TearDown() override {
    runner_.reset();
    host_.reset();
    std::fclose(out_);
  }

  // This returns only after the host has gone idle, or after 10 seconds with a failure recorded.
  BrowserWindow* OpenWindow(const std::wstring& url = L"") {
    BrowserWindow* window = host_->OpenWindow(url);
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(host_->WaitIdle(10000));
    return window;
  }
  // This runs one command line through the runner and ignores any quit it asks for.
  bool Run(const std::string& line) {
    bool quit = false;
    return runner_->RunCommand(line, quit);
  }
  std::vector<std::string> Lines() { return zuvtest::PrintedLines(out_); }
  // A point inside `window`, `dx`, `dy` from its top-left corner, as the commands take it.
  std::string At(HWND window, int dx, int dy) {
    // The offsets are taken from the window's outer top-left corner and turned into the screen
    // coordinates the commands read.
    RECT r = ScreenRect(window);
    return std::to_string(r.left + dx) + " " + std::to_string(r.top + dy);
  }

  std::FILE* out_ = nullptr;
  std::unique_ptr<Host> host_;
  std::unique_ptr<zuv::host::ScriptRunner> runner_;
};

TEST_F(BrowserScreenTest, AFrameHoldsItsStripBandSiteAndViewLaidOutAndFollowsItsSize) {
  BrowserWindow* window = OpenWindow();
  const zuv::ie::BrowserWindows& w = window->windows();
  // FrameRect(1) is where the first browser window's frame is placed.
  RECT frame = BrowserWindow::FrameRect(1);
  EXPECT_EQ(RectText(ScreenRect(w.frame)), RectText(frame));
  // The strip comes inside the border and below the caption. The view starts under the strip and
  // fills the frame to its border on the other three sides.
  const int b = zuv::ie::kFrameBorder, stripTop = frame.top + b + zuv::ie::kCaptionHeight;
  const int viewTop = stripTop + zuv::ie::kStripHeight;
  EXPECT_EQ(RectText(ScreenRect(w.strip)), RectText(RECT{frame.left + b, stripTop, frame.right - b, viewTop}));
  // The band sits 4 pixels into the strip and is 30 by 24.
  EXPECT_EQ(RectText(ScreenRect(w.band)),
            RectText(RECT{frame.left + b + 4, stripTop + 4, frame.left + b + 4 + 30, stripTop + 4 + 24}));
  EXPECT_EQ(RectText(ScreenRect(w.view)), RectText(RECT{frame.left + b, viewTop, frame.right - b, frame.bottom - b}));
  EXPECT_TRUE(IsWindowVisible(w.view));

  // resize keeps the frame's top-left corner and moveto keeps its size, so together they give
  // 100,120 to 740,600.
  ASSERT_TRUE(Run("resize 640 480"));
  ASSERT_TRUE(Run("moveto 100 120"));
  EXPECT_EQ(RectText(ScreenRect(w.frame)), "100,120,740,600");
  // The children follow the frame: the view's top moves with it, and the strip's right edge
  // follows the new width.
  const int movedViewTop = 120 + b + zuv::ie::kCaptionHeight + zuv::ie::kStripHeight;
  EXPECT_EQ(RectText(ScreenRect(w.view)), RectText(RECT{100 + b, movedViewTop, 740 - b, 600 - b}));
  EXPECT_EQ(ScreenRect(w.strip).right, 740 - b);
}

TEST_F(BrowserScreenTest, WindowsOfSeveralBrowserWindowsAreListedAtDistinctPlaces) {
  BrowserWindow* first = OpenWindow();
  BrowserWindow* second = OpenWindow();
  RECT a = ScreenRect(first->windows().frame), b = ScreenRect(second->windows().frame);
  // The two windows open at two different places, both within the 1280 by 1024 screen.
  EXPECT_NE(RectText(a), RectText(b));
  EXPECT_TRUE(a.right <= 1280 && a.bottom <= 1024 && b.right <= 1280 && b.bottom <= 1024);

  ASSERT_TRUE(Run("windows"));
  std::vector<std::string> lines = Lines();
  std::vector<std::string> frames, views;
  for (const std::string& line : lines) {
    // Frames and views are picked out by the start of their line, while the band's line is
    // searched for as a whole.
    if (line.rfind("window class=IEFrame ", 0) == 0) frames.push_back(line);
    if (line.rfind("window class=\"Shell DocObject View\" ", 0) == 0) views.push_back(line);
  }
  // The current window (the second) is on top, so it comes first.
  ASSERT_EQ(frames.size(), 2u) << testing::PrintToString(lines);
  // The top frame line belongs to the second window, which is visible, enabled and fully opaque,
  // with no parent and no owner.
  EXPECT_EQ(frames[0], "window class=IEFrame rect=" + RectText(b) +
                           " visible=1 enabled=1 alpha=255 parent=- owner=-");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_NE(views[0].find(" visible=1 enabled=1 alpha=255 parent=IEFrame owner=-"), std::string::npos) << views[0];
  const std::string band = "window class=BandSite rect=" + RectText(ScreenRect(second->windows().band)) +
                           " visible=1 enabled=1 alpha=255 parent=ReBarWindow32 owner=-";
  EXPECT_NE(std::find(lines.begin(), lines.end(), band), lines.end()) << testing::PrintToString(lines);

  // Going back to the first window brings its frame to the top, active.
  ASSERT_TRUE(Run("tab 1"));
  // Settle runs before the test looks, so the frame's rise and activation have happened.
  ASSERT_TRUE(host_->Settle(10000));
  // ListWindows gives the windows top first.
  EXPECT_EQ(zuv::user32::ListWindows().front().window, first->windows().frame);
  EXPECT_EQ(GetActiveWindow(), first->windows().frame);
}

TEST_F(BrowserScreenTest, AScreenshotShowsTheFrameTheStripAndThePage) {
  zuvtest::SiteServer site;
  BrowserWindow* window = OpenWindow(site.WideUrl("/other.html"));
  const std::string shot = profile_.dir() + "/screen.png";
  ASSERT_TRUE(Run("screenshot " + shot));
  // The file is a PNG of the whole screen.
  std::string png = zuvtest::ReadFile(shot);
  // A PNG starts with an 8-byte signature whose bytes 1 to 3 are "PNG". The IHDR chunk follows,
  // and its width and height are big-endian 32-bit numbers at bytes 16 and 20.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // This reads the four bytes at `at` as one big-endian number.
  auto word = [&](size_t at) {
    return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
  };
  // The shot is of the whole 1280 by 1024 screen, not of the window.
  EXPECT_EQ(word(16), 1280u);
  EXPECT_EQ(word(20), 1024u);

  std::shared_ptr<zuv::gdi::Surface> screen = zuv::user32::ComposeScreen();
  ASSERT_TRUE(screen);
  const zuv::ie::BrowserWindows& w = window->windows();
  RECT frame = ScreenRect(w.frame), strip = ScreenRect(w.strip), view = ScreenRect(w.view);
  auto at = [&](int x, int y) { return screen->PixelRgb(x, y); };
  // COLORREF keeps red in its low byte. This puts red high, as PixelRgb gives it, so the two
  // compare.
  auto rgb = [](COLORREF c) { return (uint32_t{GetRValue(c)} << 16) | (GetGValue(c) << 8) | GetBValue(c); };
  // The frame's outer edge must be in the frame colour, its caption in the active caption colour,
  // the strip in the button face colour, and the view's lower right corner white.
  EXPECT_EQ(at(frame.left, frame.top), rgb(GetSysColor(COLOR_WINDOWFRAME)));
  EXPECT_EQ(at(frame.left + 3, frame.top + 3), rgb(GetSysColor(COLOR_ACTIVECAPTION)));
  EXPECT_EQ(at(strip.left + 1, strip.top + 1), rgb(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(at(view.right - 2, view.bottom - 2), 0xFFFFFFu);
  // Dark pixels where the address and the page's text are written, none below the text.
  auto darkIn = [&](int left, int top, int right, int bottom) {
    int dark = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t p = at(x, y);
        dark += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 128 ? 1 : 0;
      }
    }
    return dark;
  };
  // The address is written in the strip, and the page's text at the view's 16,14 margin. From 60
  // pixels below the view's top on, the short page leaves no dark pixel.
  EXPECT_GT(darkIn(strip.left + 50, strip.top + 6, strip.left + 300, strip.top + 26), 10) << "the address";
  EXPECT_GT(darkIn(view.left + 16, view.top + 14, view.left + 100, view.top + 34), 10) << "the page's text";
  EXPECT_EQ(darkIn(view.left + 16, view.top + 60, view.left + 300, view.top + 200), 0);
}

TEST_F(BrowserScreenTest, ClicksMovesAndMenuAnswersReachTheWindowUnderThePointBeforeTheCommandReturns) {
  {
    // The record is global, so what an earlier test heard is cleared first.
    std::lock_guard lock(heard.mutex);
    heard.messages.clear();
    heard.chosen.clear();
  }
  BrowserWindow* window = OpenWindow();
  HWND band = window->windows().band;
  // The band's procedure is swapped on the window's own thread. The one it had is kept so
  // RecordingProc can pass messages on to it.
  window->Call([&] {
    heard.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(band, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
  });
  // Each message is in the record by the time its command returns, so the expected list follows
  // the order of the commands.
  ASSERT_TRUE(Run("mouse " + At(band, 15, 12)));
  // A menu answer is given before the right click whose popup it answers.
  ASSERT_TRUE(Run("menu 2"));  // the separator: cancelled
  ASSERT_TRUE(Run("click " + At(band, 5, 6) + " right"));
  // Item 3 is "Third", whose id 13 is the second answer recorded.
  ASSERT_TRUE(Run("menu 3"));
  ASSERT_TRUE(Run("click " + At(band, 29, 23) + " right"));
  ASSERT_TRUE(Run("click " + At(band, 1, 2)));
  ASSERT_TRUE(Run("click " + At(band, 1, 2) + " middle"));
  ASSERT_TRUE(Run("click " + At(band, 30, 2)));  // beside the band: not for it
  std::lock_guard lock(heard.mutex);
  // The move to 15,12 has no button held, so it is a plain move. The click beside the band leaves
  // no message here.
  EXPECT_EQ(heard.messages, (std::vector<std::string>{"move(15,12)", "rdown(5,6)", "rup(5,6)", "rdown(29,23)",
                                                      "rup(29,23)", "ldown(1,2)", "lup(1,2)", "mdown(1,2)",
                                                      "mup(1,2)"}));
  // The first popup was cancelled (0), and the second chose id 13.
  EXPECT_EQ(heard.chosen, (std::vector<int>{0, 13}));
}

TEST_F(BrowserScreenTest, ADragHoldsTheButtonAlongItsWayAndPressAndReleaseGoAlone) {
  {
    std::lock_guard lock(heard.mutex);
    heard.messages.clear();
  }
  BrowserWindow* window = OpenWindow();
  HWND band = window->windows().band;
  window->Call([&] {
    heard.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(band, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
  });
  // From x 2 to 20, the moves land at 8, 14 and 20, each with the left button held, before the
  // release at the end.
  ASSERT_TRUE(Run("drag " + At(band, 2, 3) + " " + At(band, 20, 3)));  // 18 pixels: three steps
  // A drag to its own start still sends one held move there.
  ASSERT_TRUE(Run("drag " + At(band, 5, 5) + " " + At(band, 5, 5)));
  // press and release send only their own button message. The move between them, with only the
  // middle button held, is recorded as a plain move.
  ASSERT_TRUE(Run("press " + At(band, 4, 5) + " middle"));
  ASSERT_TRUE(Run("mouse " + At(band, 9, 9)));
  ASSERT_TRUE(Run("release " + At(band, 6, 7) + " middle"));
  // With the left button pressed alone, the next mouse command's move is a drag. After the
  // release, a move is plain again.
  ASSERT_TRUE(Run("press " + At(band, 1, 1)));
  ASSERT_TRUE(Run("mouse " + At(band, 2, 2)));
  ASSERT_TRUE(Run("release " + At(band, 3, 3)));
  ASSERT_TRUE(Run("mouse " + At(band, 4, 4)));
  std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.messages,
            (std::vector<std::string>{"ldown(2,3)", "drag(8,3)", "drag(14,3)", "drag(20,3)", "lup(20,3)", "ldown(5,5)",
                                      "drag(5,5)", "lup(5,5)", "mdown(4,5)", "move(9,9)", "mup(6,7)", "ldown(1,1)",
                                      "drag(2,2)", "lup(3,3)", "move(4,4)"}));
}

TEST_F(BrowserScreenTest, WhileTheScreenIsReadNoWindowRunsAnything) {
  BrowserWindow* first = OpenWindow();
  BrowserWindow* second = OpenWindow();
  std::atomic<int> ran{0};
  // WhileWindowsWait runs its function while every window's thread is held, up to 2000 ms, and
  // returns whether they were held. The two tasks posted meanwhile wait until it returns.
  bool held = host_->WhileWindowsWait(
      [&] {
        first->Post([&] { ++ran; });
        second->Post([&] { ++ran; });
        // The 50 ms give a window that was not held time to run its task.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ran, 0);
      },
      2000);
  EXPECT_TRUE(held);
  // Once the windows are released and settled, both posted tasks have run.
  ASSERT_TRUE(host_->Settle(10000));
  EXPECT_EQ(ran, 2);
}

TEST_F(BrowserScreenTest, FocusGoesToTheCurrentBrowserWindow) {
  BrowserWindow* first = OpenWindow();
  OpenWindow();
  // tab 1 makes the first window current again, and focus gives both focus and activation to its
  // frame.
  ASSERT_TRUE(Run("tab 1"));
  ASSERT_TRUE(Run("focus"));
  EXPECT_EQ(GetFocus(), first->windows().frame);
  EXPECT_EQ(GetActiveWindow(), first->windows().frame);
  // With every window closed there is no current window, and the screen commands that need one
  // fail.
  host_->CloseAll();
  EXPECT_FALSE(Run("focus"));
  EXPECT_FALSE(Run("resize 100 100"));
}

}  // namespace
