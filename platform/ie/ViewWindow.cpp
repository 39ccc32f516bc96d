// The browser's window classes, their procedures and the frame's layout. Painting is in
// ViewPaint.cpp.
#include "platform/ie/ViewWindow.h"

#include <algorithm>
#include <mutex>

#include "platform/ie/ViewPaint.h"
#include "platform/user32/Input.h"

namespace zuv::ie {

namespace {

// What a frame keeps: its windows and the page they show. Owned by the frame's user data,
// freed with the frame; touched on the frame's thread only.
struct FrameData {
  // Creates the browser's window classes and windows and connects them to the painters. A frame's
  // FrameData is allocated in CreateBrowserWindows, stored in the frame's GWLP_USERDATA and
  // deleted on WM_NCDESTROY. DataOf reads it back only for windows of the frame class, and PageOf
  // reaches it from any child through the root ancestor. ShowPage replaces the page in that data,
  // fills its pictures from the frame's PictureCache and invalidates all three windows, whose
  // WM_PAINT handlers pass the page and the active state to the painters.
  BrowserWindows windows;
  detail::PageShown page;
  // Outlives each page, so a picture address is fetched at most once per frame until the cache
  // starts over.
  detail::PictureCache pictures;
};

FrameData* DataOf(HWND frame) {
  std::wstring className;
  // The class check keeps the user data of windows of other classes from being read as FrameData.
  if (!GetBrowserWindowClass(frame, className) || className != kFrameWindowClass) return nullptr;
  return reinterpret_cast<FrameData*>(GetWindowLongPtr(frame, GWLP_USERDATA));
}

// The page of the frame that holds `window`, null outside a frame.
const detail::PageShown* PageOf(HWND window) {
  FrameData* data = DataOf(GetAncestor(window, GA_ROOT));
  return data ? &data->page : nullptr;
}

void Layout(HWND frame) {
  FrameData* data = DataOf(frame);
  RECT client;
  if (!data || !GetClientRect(frame, &client)) return;
  const int width = std::max(0, client.right - 2 * kFrameBorder);
  const int stripTop = kFrameBorder + kCaptionHeight;
  const int viewTop = stripTop + kStripHeight;
  // For an 800 x 600 client: width 798, strip at y 25, and view at y 57 and 600 - 1 - 57 = 542
  // high. std::max keeps both sizes at zero or above when the frame is smaller than its fixed
  // rows.
  const int viewHeight = std::max(0, client.bottom - kFrameBorder - viewTop);
  const uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(data->windows.strip, nullptr, kFrameBorder, stripTop, width, kStripHeight, flags);
  SetWindowPos(data->windows.view, nullptr, kFrameBorder, viewTop, width, viewHeight, flags);
}

using Painter = void (*)(HDC dc, const RECT& client, const detail::PageShown* page, bool active);

LRESULT Paint(HWND window, Painter painter) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  HWND root = GetAncestor(window, GA_ROOT);
  // Active means the root of the painted window is the active window, so the strip and the view
  // get the same flag as their frame.
  if (dc && GetClientRect(window, &client)) painter(dc, client, PageOf(window), root && GetActiveWindow() == root);
  EndPaint(window, &paint);
  return 0;
}

LRESULT FrameProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;  // painting covers everything
    case WM_PAINT: return Paint(window, detail::PaintFrame);
    case WM_SIZE:
      Layout(window);
      return 0;
    case WM_ACTIVATE:
      InvalidateRect(window, nullptr, false);  // the caption shows whether the frame is active
      return DefWindowProc(window, message, wParam, lParam);
    case WM_NCDESTROY:
      // SetWindowLongPtr returns the old pointer while clearing the slot, so the data is freed
      // once and the handle no longer leads to it.
      delete reinterpret_cast<FrameData*>(SetWindowLongPtr(window, GWLP_USERDATA, 0));
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT StripProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT) return Paint(window, detail::PaintStrip);
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT ViewProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT) return Paint(window, detail::PaintView);
  return DefWindowProc(window, message, wParam, lParam);
}

bool Register(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXW cls;
  cls.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  cls.lpfnWndProc = proc;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = background;
  cls.lpszClassName = name;
  // Registering a name that already exists fails, so a class that is already present still counts
  // as success.
  return RegisterClassEx(&cls) != 0 || GetClassInfoEx(nullptr, name, &cls);
}

// A class background given as a system colour index plus one stands for that system colour's
// brush.
HBRUSH FaceBrush() { return reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)); }

// The browser's classes, once per process; any other name gets a plain class on first use.
bool EnsureClass(const std::wstring& name) {
  static std::once_flag once;
  static bool browserClasses = false;
  std::call_once(once, [] {
    // The && chain stops at the first failed registration, and the result is kept for every later
    // call, so a failure here is not retried.
    browserClasses = Register(kFrameWindowClass, FrameProc, nullptr) &&
                     Register(kToolbarStripClass, StripProc, FaceBrush()) &&
                     Register(kBandSiteClass, DefWindowProc, FaceBrush()) &&
                     Register(kContentViewClass, ViewProc, nullptr);
  });
  if (name == kFrameWindowClass || name == kToolbarStripClass || name == kBandSiteClass ||
      name == kContentViewClass) {
    return browserClasses;
  }
  static std::mutex plainMutex;  // one registration of a plain class at a time
  std::lock_guard lock(plainMutex);
  WNDCLASSEXW cls;
  // Only a class that does not exist yet is registered; an existing one is used as it is, with
  // whatever procedure it has.
  return GetClassInfoEx(nullptr, name.c_str(), &cls) || Register(name.c_str(), DefWindowProc, FaceBrush());
}

HWND CreateChild(const wchar_t* className, HWND parent, int x, int y, int width, int height) {
  return CreateWindowEx(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        x, y, width, height, parent, nullptr, nullptr, nullptr);
}

}  // namespace

bool CreateBrowserWindows(const RECT& rect, BrowserWindows& windows) {
  windows = BrowserWindows{};
  if (!EnsureClass(kFrameWindowClass)) return false;
  HWND frame = CreateWindowEx(0, kFrameWindowClass, L"", WS_OVERLAPPED | WS_CLIPCHILDREN, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  if (!frame) return false;
  // The data is attached before the children are made, so that Layout finds it and the
  // DestroyWindow on failure below frees it through WM_NCDESTROY.
  auto* data = new FrameData;
  SetWindowLongPtr(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
  data->windows.frame = frame;
  // The children start at placeholder sizes, and Layout gives them their real ones once all exist;
  // the band site is a child of the strip, at fixed coordinates.
  data->windows.strip = CreateChild(kToolbarStripClass, frame, 0, 0, 1, kStripHeight);
  data->windows.view = CreateChild(kContentViewClass, frame, 0, 0, 1, 1);
  data->windows.band = data->windows.strip
                           ? CreateChild(kBandSiteClass, data->windows.strip, kBandLeft, kBandTop, kBandWidth, kBandHeight)
                           : nullptr;
  if (!data->windows.strip || !data->windows.view || !data->windows.band) {
    DestroyWindow(frame);  // frees `data` with it
    return false;
  }
  Layout(frame);
  windows = data->windows;
  return true;
}

void ShowPage(HWND frame, const std::wstring& location, const std::wstring& title, const PageRuns& runs) {
  FrameData* data = DataOf(frame);
  if (!data) return;
  detail::PageShown& page = data->page;
  // Showing the same page again does nothing: no fetch and no repaint.
  if (page.location == location && page.title == title && page.runs == runs) return;
  page = detail::PageShown{location, title, runs, {}};
  for (const PageRun& run : runs) {
    // Runs that repeat an address are looked up once. Only pictures that could be had enter
    // page.pictures, so the painter draws nothing for the others.
    if (run.kind != PageRun::Kind::Picture || page.pictures.count(run.text)) continue;
    if (auto picture = data->pictures.Get(run.text)) page.pictures.emplace(run.text, std::move(picture));
  }
  InvalidateRect(frame, nullptr, false);
  InvalidateRect(data->windows.strip, nullptr, false);
  InvalidateRect(data->windows.view, nullptr, false);
}

void ShowPage(HWND frame, const std::wstring& location, const std::wstring& title, const std::wstring& text) {
  PageRuns runs;
  size_t start = 0;
  while (start < text.size()) {
    // find gives npos when no newline is left, so the min makes the last piece end at the text's
    // end. "ab\n\ncd" gives Text "ab", Break, Break, Text "cd"; a trailing newline adds a final
    // Break.
    size_t end = std::min(text.find(L'\n', start), text.size());
    if (end > start) runs.push_back(PageRun{PageRun::Kind::Text, text.substr(start, end - start)});
    if (end < text.size()) runs.push_back(PageRun{PageRun::Kind::Break});
    start = end + 1;
  }
  ShowPage(frame, location, title, runs);
}

HWND CreateBrowserWindow(const std::wstring& className, HWND parent) {
  // A parent that is no window registers nothing: the name may be a class its owner has yet
  // to register with a procedure of its own.
  RECT client{0, 0, 800, 600};
  // A top-level window is 800 x 600; a child covers its parent's whole client area.
  if (parent && !GetClientRect(parent, &client)) return nullptr;
  if (!EnsureClass(className)) return nullptr;
  if (!parent) {
    return CreateWindowEx(0, className.c_str(), L"", WS_OVERLAPPED, 0, 0, client.right, client.bottom, nullptr,
                          nullptr, nullptr, nullptr);
  }
  return CreateChild(className.c_str(), parent, 0, 0, client.right, client.bottom);
}

void DestroyBrowserWindow(HWND window) {
  if (IsWindow(window)) DestroyWindow(window);
}

bool GetBrowserWindowClass(HWND window, std::wstring& className) {
  wchar_t name[256];
  int length = GetClassName(window, name, 256);
  if (length <= 0) return false;
  className.assign(name, static_cast<size_t>(length));
  return true;
}

HWND GetBrowserWindowParent(HWND window) { return GetAncestor(window, GA_PARENT); }

bool SetBrowserWindowParent(HWND window, HWND parent) {
  if (!IsWindow(window) || !IsWindow(parent)) return false;
  SetParent(window, parent);
  // Success is judged by the parent the window really has afterwards, not by what SetParent
  // returns.
  return GetAncestor(window, GA_PARENT) == parent;
}

uint32_t GetBrowserWindowThread(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

}  // namespace zuv::ie
