// The browser's windows, as real windows of the window system: each browser window is a
// top-level frame ("IEFrame") with a caption line, a toolbar strip holding the band site's
// window (the parent the band gets through IOleWindow and puts its button in), and the
// content view "Shell DocObject View" that shows the page. The page is drawn simply: white,
// the document's title, then its words and inline pictures laid out in lines; there is no
// other layout of the HTML.
//
// Layout of a frame, in its client coordinates (the window system has no non-client area):
//   a one-pixel border; the caption line (kCaptionHeight); the toolbar strip (kStripHeight)
//   with the band site at kBandLeft, kBandTop and the address box to its right; the content
//   view in the rest. The frame lays its children out again whenever it is sized.
//
// Every call on a window runs on the thread that created it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user32/Window.h"

namespace zuv::ie {

inline constexpr wchar_t kFrameWindowClass[] = L"IEFrame";
inline constexpr wchar_t kToolbarStripClass[] = L"ReBarWindow32";
inline constexpr wchar_t kBandSiteClass[] = L"BandSite";
inline constexpr wchar_t kContentViewClass[] = L"Shell DocObject View";

inline constexpr int kFrameBorder = 1;
inline constexpr int kCaptionHeight = 24;
inline constexpr int kStripHeight = 32;
// The band site: as large as the band asks to be (GetBandInfo: 30 x 24).
inline constexpr int kBandLeft = 4, kBandTop = 4, kBandWidth = 30, kBandHeight = 24;

struct BrowserWindows {
  HWND frame = nullptr;
  HWND strip = nullptr;
  HWND band = nullptr;  // the band site's window
  HWND view = nullptr;
};

// A frame at `rect` (screen coordinates) with its strip, band site and content view, hidden
// until it is shown. False (and nothing left behind) when a window cannot be made.
bool CreateBrowserWindows(const RECT& rect, BrowserWindows& windows);

// One piece of what the view shows below the title, in reading order: words, a line break, or
// a picture standing inline among the words.
struct PageRun {
  enum class Kind { Text, Break, Picture };
  Kind kind = Kind::Text;
  std::wstring text;  // the words (blanks collapsed, no new lines); a picture's address
  // A picture's box in pixels (0: the picture's own size) and the room left of it.
  int width = 0, height = 0, marginLeft = 0;
  // A background is drawn at its own size from the box's corner and cut to the box; any
  // other picture is scaled to fill it.
  bool background = false;

  bool operator==(const PageRun&) const = default;
};
using PageRuns = std::vector<PageRun>;

// What the frame shows of the page: the address in the strip, the title in the caption and at
// the top of the view, the runs below it. Pictures come through their scheme's registered
// handler (never from the network), once per address and frame. Repaints what changed.
void ShowPage(HWND frame, const std::wstring& location, const std::wstring& title, const PageRuns& runs);
// The same for plain text, its new lines as line breaks.
void ShowPage(HWND frame, const std::wstring& location, const std::wstring& title,
              const std::wstring& text);

// A single window of `className` below `parent` (null: top level, hidden), for add-ons and
// tests that need one window of the browser's kind without a whole frame. The browser's
// classes draw as in a frame; any other name gets a plain class that paints the button face.
HWND CreateBrowserWindow(const std::wstring& className, HWND parent);
void DestroyBrowserWindow(HWND window);
// False for a handle that is not (or no longer) a window.
bool GetBrowserWindowClass(HWND window, std::wstring& className);
HWND GetBrowserWindowParent(HWND window);
bool SetBrowserWindowParent(HWND window, HWND parent);
uint32_t GetBrowserWindowThread(HWND window);

}  // namespace zuv::ie
