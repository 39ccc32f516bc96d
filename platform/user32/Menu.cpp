// Popup menus: entries kept per handle; tracking answers the driver's choice.
#include "platform/user32/Menu.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/kernel/Errors.h"

namespace zp = zuv::platform;
using zuv::user32::MenuEntry;

namespace {

// One table for the whole process, with every field guarded by `mutex`. `next` is the last handle
// value handed out. `nextChoice` holds the one-shot answer, and `tracked` and `last` hold the
// record of the last menu.
struct Menus {
  std::mutex mutex;
  std::map<HMENU, std::vector<MenuEntry>> menus;
  uintptr_t next = 0x50000000;
  int nextChoice = 0;
  bool tracked = false;
  zuv::user32::TrackedMenu last;
};

// Never freed, like the other process-wide tables.
Menus& TheMenus() {
  static auto* menus = new Menus;
  return *menus;
}

// The caller holds the mutex. An unknown or destroyed handle sets ERROR_INVALID_MENU_HANDLE and
// gives null.
std::vector<MenuEntry>* FindMenu(Menus& m, HMENU menu) {
  auto it = m.menus.find(menu);
  if (it == m.menus.end()) {
    zp::SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// The index of an item by position or by command; -1 when there is none.
int IndexOf(const std::vector<MenuEntry>& entries, uint32_t item, bool byPosition) {
  // By position, with 3 entries, position 3 gives -1. By command, separators never match even when
  // their id does, and with duplicate ids the first one wins.
  if (byPosition) return item < entries.size() ? static_cast<int>(item) : -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].separator && entries[i].id == item) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

HMENU CreatePopupMenu() {
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  // Each call adds 4, so the first handle is 0x50000004. Values are never reused after
  // DestroyMenu. The subscript creates the empty entry list.
  HMENU menu = reinterpret_cast<HMENU>(m.next += 4);
  m.menus[menu];
  return menu;
}

bool DestroyMenu(HMENU menu) {
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  if (!FindMenu(m, menu)) return false;
  m.menus.erase(menu);
  return true;
}

bool InsertMenuItem(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFOW* info) {
  // cbSize must equal this struct's size exactly.
  if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
    zp::SetLastError(zp::ERROR_INVALID_PARAMETER);
    return false;
  }
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  std::vector<MenuEntry>* entries = FindMenu(m, menu);
  if (!entries) return false;
  MenuEntry entry;
  // fType is read only with MIIM_TYPE or MIIM_FTYPE. Text comes with MIIM_STRING, or with
  // MIIM_TYPE on a non-separator, and is copied into the entry. A null dwTypeData leaves the text
  // empty.
  const bool typed = (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) != 0;
  entry.separator = typed && (info->fType & MFT_SEPARATOR);
  entry.radio = typed && (info->fType & MFT_RADIOCHECK);
  const bool hasText =
      (info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && !entry.separator);
  if (hasText && info->dwTypeData) entry.text = info->dwTypeData;
  if (info->fMask & MIIM_ID) entry.id = info->wID;
  if (info->fMask & MIIM_STATE) {
    entry.checked = (info->fState & MFS_CHECKED) != 0;
    entry.grayed = (info->fState & MFS_GRAYED) != 0;
  }
  // A position past the end appends: with 2 entries, position 7 becomes index 2. An unknown
  // command fails with ERROR_INVALID_PARAMETER.
  int at = IndexOf(*entries, item, byPosition);
  if (at < 0) {
    if (!byPosition) {
      zp::SetLastError(zp::ERROR_INVALID_PARAMETER);
      return false;
    }
    at = static_cast<int>(entries->size());
  }
  entries->insert(entries->begin() + at, std::move(entry));
  return true;
}

int GetMenuItemCount(HMENU menu) {
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  std::vector<MenuEntry>* entries = FindMenu(m, menu);
  return entries ? static_cast<int>(entries->size()) : -1;
}

bool GetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFOW* info) {
  if (!info) return false;
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  std::vector<MenuEntry>* entries = FindMenu(m, menu);
  if (!entries) return false;
  int at = IndexOf(*entries, item, byPosition);
  if (at < 0) {
    zp::SetLastError(zp::ERROR_INVALID_PARAMETER);
    return false;
  }
  const MenuEntry& e = (*entries)[at];
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) {
    info->fType = (e.separator ? MFT_SEPARATOR : MFT_STRING) | (e.radio ? MFT_RADIOCHECK : 0);
  }
  if (info->fMask & MIIM_ID) info->wID = e.id;
  if (info->fMask & MIIM_STATE) {
    info->fState = (e.checked ? MFS_CHECKED : 0) | (e.grayed ? MFS_GRAYED : 0);
  }
  // A separator reports no text and leaves cch as it was.
  if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && !e.separator) {
    // The text is cut to fit and always NUL-terminated. With cch 4 and the text "Paste", 3 chars
    // are copied and cch becomes 5, the full length. A null buffer or a cch of 0 only asks for the
    // length.
    if (info->dwTypeData && info->cch > 0) {
      const size_t n = std::min<size_t>(info->cch - 1, e.text.size());
      std::copy_n(e.text.data(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
    }
    info->cch = static_cast<uint32_t>(e.text.size());
  }
  return true;
}

// An unknown menu returns before the pending choice is read, so that choice stays for the next
// call. Otherwise the choice is used up even when out of range. Separators count as positions:
// choice 2 on [Copy, separator, Paste] hits the separator and cancels. The entries are copied into
// `last`, so later edits do not change the record.
int TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, int, HWND owner, const RECT*) {
  uint32_t chosen = 0;
  {
    Menus& m = TheMenus();
    std::lock_guard lock(m.mutex);
    std::vector<MenuEntry>* entries = FindMenu(m, menu);
    if (!entries) return 0;
    const int choice = std::exchange(m.nextChoice, 0);
    if (choice >= 1 && choice <= static_cast<int>(entries->size())) {
      const MenuEntry& e = (*entries)[choice - 1];
      if (!e.separator && !e.grayed) chosen = e.id;
    }
    m.last = zuv::user32::TrackedMenu{*entries, POINT{x, y}, flags, static_cast<int>(chosen)};
    m.tracked = true;
  }
  // With TPM_RETURNCMD nothing is posted. Otherwise WM_COMMAND goes to the owner's queue. An entry
  // with id 0 counts as cancelled either way.
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  if (chosen && owner) PostMessage(owner, WM_COMMAND, chosen, 0);
  return chosen ? 1 : 0;
}

// The position is not checked here; TrackPopupMenu checks its range against the menu it tracks.
void zuv::user32::SetNextMenuChoice(int position) {
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  m.nextChoice = position;
}

bool zuv::user32::LastTrackedMenu(TrackedMenu& menu) {
  Menus& m = TheMenus();
  std::lock_guard lock(m.mutex);
  if (!m.tracked) return false;
  menu = m.last;
  return true;
}
