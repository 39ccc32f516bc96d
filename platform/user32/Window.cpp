// Windows: the table of records, creating and destroying, the tree, procedures, user data,
// properties and sending. Sections follow Window.h.
#include "platform/user32/Window.h"

#include <algorithm>
#include <condition_variable>
#include <unordered_map>

#include "platform/kernel/Errors.h"
#include "platform/kernel/Process.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;
namespace zp = zuv::platform;
using zd::ERROR_ACCESS_DENIED;
using zd::ERROR_INVALID_PARAMETER;
using zd::ERROR_SUCCESS;
using zd::SetLastError;

namespace {

// One process-wide table: windows owns each record, which is freed only when FreeTree erases its
// entry; topLevels holds the top-level windows in z-order, top first.
struct Table {
  std::unordered_map<HWND, std::unique_ptr<zd::Window>> windows;
  std::vector<HWND> topLevels;
  // Handles are never reused; their range is apart from other stand-ins' handles.
  uintptr_t next = 0x40000000;
};

Table& TheTable() {  // guarded by Lock(); never destroyed: threads may outlive statics
  static auto* table = new Table;
  return *table;
}

// Sends `message` to `window` unless it has gone meanwhile.
LRESULT SendIfAlive(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Send looks the window up again under the lock and answers 0 when it is gone, so a window
  // destroyed meanwhile gets no call.
  return zd::Send(window, message, wParam, lParam);
}

// WM_DESTROY reaches a window before its children; the child list is copied and the lock dropped
// before recursing, so procedures run unlocked and may change the tree.
void SendDestroyTree(HWND window) {
  SendIfAlive(window, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    zd::Guard guard(zd::Lock());
    if (zd::Window* w = zd::FindQuiet(window)) children = w->children;
  }
  for (HWND child : children) SendDestroyTree(child);
}

// Children are freed first, so WM_NCDESTROY reaches the deepest windows before their parents; each
// record then leaves its sibling list, its class's count and the table.
void FreeTree(HWND window) {
  std::vector<HWND> children;
  {
    zd::Guard guard(zd::Lock());
    if (zd::Window* w = zd::FindQuiet(window)) children = w->children;
  }
  for (HWND child : children) FreeTree(child);
  SendIfAlive(window, WM_NCDESTROY, 0, 0);
  zuv::user32::KillWindowTimers(window);
  zd::ForgetInput(window, true);
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  if (!w) return;
  std::vector<HWND>& siblings = zd::Siblings(*w);
  std::erase(siblings, window);
  w->cls->windows--;
  TheTable().windows.erase(window);
}

// Owned windows of `owner`, top first.
std::vector<HWND> OwnedBy(HWND owner) {
  // Only top-level windows are scanned: a window given a parent loses its owner, and a WS_CHILD
  // window never gets one.
  zd::Guard guard(zd::Lock());
  std::vector<HWND> owned;
  for (HWND h : TheTable().topLevels) {
    if (zd::FindQuiet(h)->owner == owner) owned.push_back(h);
  }
  return owned;
}

// The hook DispatchMessage uses for a window's message: the procedure is read under the lock and
// called after it is released; 0 when the window is gone.
LRESULT DispatchToWindow(const MSG& msg) {
  WNDPROC proc = zd::ProcOf(msg.hwnd);
  if (!proc) return 0;
  return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

uint32_t ThreadOfWindow(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  return w ? w->thread : 0;
}

}  // namespace

// --- The table ----------------------------------------------------------------------------
std::recursive_mutex& zd::Lock() {
  // Recursive because locked functions call others that lock again, such as SetWindowLongPtr
  // calling GetWindowLongPtr; never freed, like the table.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Callers hold Lock(); FindQuiet leaves the last error alone, while Find sets
// ERROR_INVALID_WINDOW_HANDLE for a miss.
zd::Window* zd::FindQuiet(HWND window) {
  auto it = TheTable().windows.find(window);
  return it == TheTable().windows.end() ? nullptr : it->second.get();
}

zd::Window* zd::Find(HWND window) {
  Window* w = FindQuiet(window);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::vector<HWND>& zd::TopLevels() { return TheTable().topLevels; }

// A child's siblings are its parent's children list, a top-level window's are topLevels; the
// parent must still be in the table.
std::vector<HWND>& zd::Siblings(const Window& w) {
  if (w.parent) return FindQuiet(w.parent)->children;
  return TheTable().topLevels;
}

// The list keeps two bands, topmost top-level windows first: HWND_BOTTOM goes to the end of the
// window's band, HWND_TOP and the topmost words to its start, a handle to just below that sibling,
// pulled back into the band. Example: in [T1, T2, A, B] with T1 and T2 topmost, a plain window
// placed after T1 lands at index 2.
void zd::PlaceInZOrder(Window& w, HWND after) {
  std::vector<HWND>& list = Siblings(w);
  std::erase(list, w.handle);
  const bool topmost = !w.parent && (w.exStyle & WS_EX_TOPMOST);
  auto isTopmost = [](HWND h) {
    Window* s = FindQuiet(h);
    return !s->parent && (s->exStyle & WS_EX_TOPMOST);
  };
  std::vector<HWND>::iterator at;
  if (after == HWND_BOTTOM) {
    at = topmost ? std::find_if_not(list.begin(), list.end(), isTopmost) : list.end();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    at = topmost ? list.begin() : std::find_if_not(list.begin(), list.end(), isTopmost);
  } else {
    at = std::find(list.begin(), list.end(), after);
    // A handle that is not a sibling leaves at at the end, which the band checks turn into the
    // bottom of the window's band.
    if (at != list.end()) ++at;
    // Keep the bands: a topmost window stays above, a plain one below, the topmost ones.
    auto band = std::find_if_not(list.begin(), list.end(), isTopmost);
    if (topmost && at > band) at = band;
    if (!topmost && at < band) at = band;
  }
  list.insert(at, w.handle);
}

// Child rectangles are relative to their parent, so the origin sums left and top up the chain.
// Example: a child at (10, 5) in a top-level window at (100, 200) starts at (110, 205).
POINT zd::ScreenOrigin(const Window& w) {
  POINT p{w.rect.left, w.rect.top};
  for (const Window* parent = w.parent ? FindQuiet(w.parent) : nullptr; parent;
       parent = parent->parent ? FindQuiet(parent->parent) : nullptr) {
    p.x += parent->rect.left;
    p.y += parent->rect.top;
  }
  return p;
}

bool zd::VisibleChain(const Window& w) {
  for (const Window* x = &w; x; x = x->parent ? FindQuiet(x->parent) : nullptr) {
    if (!(x->style & WS_VISIBLE)) return false;
  }
  return true;
}

// Matches the surface to the window's size, at least 1 x 1, copying the overlapping top-left
// pixels at 4 bytes each. Example: from 100 x 50 to 80 x 60, 50 rows of 320 bytes are copied.
void zd::FitSurface(Window& w) {
  const int width = std::max(1, w.width()), height = std::max(1, w.height());
  if (w.surface && w.surface->width() == width && w.surface->height() == height) return;
  std::shared_ptr<gdi::Surface> fresh = gdi::Surface::Create(width, height);
  if (!fresh) return;  // keeps the old one: drawing goes on, clipped
  if (w.surface) {
    w.surface->BeginAccess();
    fresh->BeginAccess();
    const int rows = std::min(height, w.surface->height());
    const int bytes = 4 * std::min(width, w.surface->width());
    for (int y = 0; y < rows; ++y) std::copy_n(w.surface->Row(y), bytes, fresh->Row(y));
    fresh->EndAccess();
    w.surface->EndAccess();
  }
  w.surface = std::move(fresh);
}

WNDPROC zd::ProcOf(HWND window) {
  Guard guard(Lock());
  Window* w = FindQuiet(window);
  return w ? w->proc : nullptr;
}

// The procedure and thread are read under the lock, which is released before any call, so the
// procedure may lock or send itself.
LRESULT zd::Send(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  uint32_t thread = 0;
  {
    Guard guard(Lock());
    Window* w = Find(window);
    if (!w) return 0;
    proc = w->proc;
    thread = w->thread;
  }
  if (thread == zp::CurrentThreadId()) return proc ? proc(window, message, wParam, lParam) : 0;
  // Another thread's window: its loop runs the procedure while this thread waits.
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
  };
  auto wait = std::make_shared<Wait>();
  bool posted = zuv::user32::PostTask(thread, [wait, window, message, wParam, lParam] {
    LRESULT result = 0;
    // The procedure is looked up again when the task runs, so a window destroyed or subclassed in
    // between is honoured; a missing one answers 0.
    if (WNDPROC p = ProcOf(window)) result = p(window, message, wParam, lParam);
    std::lock_guard lock(wait->mutex);
    wait->result = result;
    wait->finished = true;
    wait->done.notify_all();
  });
  // When the owner thread has no queue the task is destroyed unrun, and the send answers 0 instead
  // of waiting forever.
  if (!posted) return 0;
  std::unique_lock lock(wait->mutex);
  wait->done.wait(lock, [&] { return wait->finished; });
  return wait->result;
}

void zd::InstallQueueHooks() {
  zuv::user32::SetWindowDispatcher(&DispatchToWindow);
  zuv::user32::SetWindowThreadLookup(&ThreadOfWindow);
  zuv::user32::SetPaintSource(&NextPaint);
}

// --- Creating and destroying ----------------------------------------------------------------
HWND CreateWindowEx(uint32_t exStyle, const wchar_t* className, const wchar_t* windowName,
                    uint32_t style, int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param) {
  static const bool hooks = (zd::InstallQueueHooks(), true);
  (void)hooks;
  EnsureMessageQueue();
  std::shared_ptr<zd::WindowClass> cls = zd::FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  HWND handle = nullptr;
  {
    zd::Guard guard(zd::Lock());
    if (parent && !zd::Find(parent)) return nullptr;
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto w = std::make_unique<zd::Window>();
    // Handles step by 4 from the table's start, so the first is 0x40000004.
    handle = reinterpret_cast<HWND>(TheTable().next += 4);
    w->handle = handle;
    w->cls = cls;
    w->text = windowName ? windowName : L"";
    // WS_VISIBLE is held back and set by ShowWindow at the end, so the show messages go out only
    // after WM_CREATE succeeded.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parent) {
      // A non-child with a parent is owned by that parent's root, so the owner is top-level when
      // it is set.
      w->owner = GetAncestor(parent, GA_ROOT);
    }
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->proc = cls->info.lpfnWndProc;
    w->instance = instance;
    w->thread = zp::CurrentThreadId();
    zd::FitSurface(*w);
    cls->windows++;
    zd::Window* record = w.get();
    TheTable().windows.emplace(handle, std::move(w));
    // HWND_TOP puts a topmost window above all siblings and any other at the top of the plain
    // band.
    zd::PlaceInZOrder(*record, HWND_TOP);
  }
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = x, cs.y = y, cs.cx = width, cs.cy = height;
  cs.style = style;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
  // The lock is released before these sends; WM_NCCREATE answering 0 or WM_CREATE answering -1
  // destroys the half-made window, and the error is set after DestroyWindow so its own errors do
  // not replace it.
  if (!SendIfAlive(handle, WM_NCCREATE, 0, csParam) ||
      SendIfAlive(handle, WM_CREATE, 0, csParam) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A procedure may have destroyed the window during creation; the same check closes the function
  // after ShowWindow.
  if (!IsWindow(handle)) return nullptr;
  // Coordinates are packed into 16-bit words: x = -5 travels as 0xFFFB, which GET_X_LPARAM reads
  // back as -5.
  SendIfAlive(handle, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<uint16_t>(std::max(0, width)),
                         static_cast<uint16_t>(std::max(0, height))));
  SendIfAlive(handle, WM_MOVE, 0, MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

bool DestroyWindow(HWND window) {
  {
    zd::Guard guard(zd::Lock());
    zd::Window* w = zd::Find(window);
    if (!w) return false;
    if (w->thread != zp::CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // A second call during destruction, for example from a WM_DESTROY handler, answers true
    // without starting again.
    if (w->destroying) return true;
    w->destroying = true;
  }
  // Order: hide, destroy owned windows, send WM_DESTROY down the tree, then free the tree from the
  // leaves up.
  if (IsWindowVisible(window)) {
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (HWND owned : OwnedBy(window)) DestroyWindow(owned);
  SendDestroyTree(window);
  FreeTree(window);
  return true;
}

bool IsWindow(HWND window) {
  zd::Guard guard(zd::Lock());
  return zd::FindQuiet(window) != nullptr;
}

// --- The tree and z-order -------------------------------------------------------------------
HWND GetParent(HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND GetAncestor(HWND window, uint32_t flags) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return nullptr;
  // GA_PARENT answers null for a top-level window; any other flag walks up to the root, the window
  // itself when it has no parent.
  if (flags == GA_PARENT) return w->parent;
  while (w->parent) w = zd::FindQuiet(w->parent);
  return w->handle;
}

HWND SetParent(HWND window, HWND parent) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || (parent && !zd::Find(parent))) return nullptr;
  // Refuses a parent that is the window or one of its descendants, which would make the tree a
  // cycle.
  for (HWND p = parent; p; p = zd::FindQuiet(p)->parent) {
    if (p == window) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  HWND previous = w->parent;
  // The old sibling list is left before parent changes, because Siblings picks the list from that
  // field.
  std::erase(zd::Siblings(*w), window);
  w->parent = parent;
  if (parent) {
    // A window given a parent becomes a child and loses any owner; with no parent it becomes
    // top-level.
    w->style |= WS_CHILD;
    w->owner = nullptr;
  } else {
    w->style &= ~WS_CHILD;
  }
  zd::PlaceInZOrder(*w, HWND_TOP);
  return previous;
}

HWND GetWindow(HWND window, uint32_t relation) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return nullptr;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  const std::vector<HWND>& list = zd::Siblings(*w);
  auto it = std::find(list.begin(), list.end(), window);
  switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

bool IsChild(HWND parent, HWND window) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::FindQuiet(window);
  // Walks every ancestor, so any descendant counts, not only a direct child; a window is not its
  // own child.
  while (w && w->parent) {
    if (w->parent == parent) return true;
    w = zd::FindQuiet(w->parent);
  }
  return false;
}

namespace {
void CollectDescendants(HWND parent, std::vector<HWND>& out) {
  zd::Window* w = zd::FindQuiet(parent);
  if (!w) return;
  for (HWND child : w->children) {
    out.push_back(child);
    CollectDescendants(child, out);
  }
}
}  // namespace

bool EnumChildWindows(HWND parent, const WNDENUMPROC& proc) {
  std::vector<HWND> all;
  {
    zd::Guard guard(zd::Lock());
    if (!zd::Find(parent)) return false;
    // CollectDescendants runs under this lock; the snapshot is then walked unlocked, so callbacks
    // may create or destroy windows.
    CollectDescendants(parent, all);
  }
  for (HWND child : all) {
    // Windows destroyed by an earlier callback are skipped; stopping early still answers true.
    if (IsWindow(child) && !proc(child)) break;
  }
  return true;
}

int GetClassName(HWND window, wchar_t* name, int size) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !name || size <= 0) return 0;
  // Example: size 4 and class name Button copy 3 characters and the terminator and answer 3.
  const int length = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
  std::copy_n(w->cls->name.data(), length, name);
  name[length] = 0;
  return length;
}

bool GetWindowText(HWND window, std::wstring& text) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return false;
  text = w->text;
  return true;
}

uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return 0;
  if (processId) *processId = zp::CurrentProcessId();
  return w->thread;
}

// --- Procedures, user data and properties -------------------------------------------------------
LONG_PTR GetWindowLongPtr(HWND window, int index) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w) return 0;
  // Read through GetWindowLongPtr, which takes the recursive lock again; an unknown index has
  // already set ERROR_INVALID_PARAMETER when the switch answers 0.
  LONG_PTR previous = GetWindowLongPtr(window, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID: w->id = value; break;
    case GWL_STYLE:  // visibility changes only through ShowWindow
      w->style = (static_cast<uint32_t>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      break;
    case GWL_EXSTYLE: w->exStyle = static_cast<uint32_t>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    default: return 0;
  }
  // Cleared so a caller can tell a previous value of 0 from failure.
  SetLastError(ERROR_SUCCESS);
  return previous;
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

bool SetProp(HWND window, const wchar_t* name, void* data) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !name) return false;
  w->props[name] = data;
  return true;
}

void* GetProp(HWND window, const wchar_t* name) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}

void* RemoveProp(HWND window, const wchar_t* name) {
  zd::Guard guard(zd::Lock());
  zd::Window* w = zd::Find(window);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  if (it == w->props.end()) return nullptr;
  void* data = it->second;
  w->props.erase(it);
  return data;
}

// --- Sending --------------------------------------------------------------------------------
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return zd::Send(window, message, wParam, lParam);
}
