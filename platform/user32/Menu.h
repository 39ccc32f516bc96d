// Popup menus. Nothing is drawn: TrackPopupMenu answers the choice that a driver gave in
// advance (SetNextMenuChoice), as a user's click on that entry would, and records the menu
// it tracked so that drivers and tests can see what was offered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user32/Window.h"

inline constexpr uint32_t MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4,
                          MIIM_CHECKMARKS = 0x8, MIIM_TYPE = 0x10, MIIM_DATA = 0x20,
                          MIIM_STRING = 0x40, MIIM_BITMAP = 0x80, MIIM_FTYPE = 0x100;
inline constexpr uint32_t MFT_STRING = 0x0, MFT_SEPARATOR = 0x800, MFT_RADIOCHECK = 0x200;
inline constexpr uint32_t MFS_ENABLED = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3,
                          MFS_CHECKED = 0x8, MFS_DEFAULT = 0x1000;

struct MENUITEMINFOW {
  uint32_t cbSize = sizeof(MENUITEMINFOW);
  uint32_t fMask = 0;
  uint32_t fType = 0;
  uint32_t fState = 0;
  uint32_t wID = 0;
  HMENU hSubMenu = nullptr;
  void* hbmpChecked = nullptr;
  void* hbmpUnchecked = nullptr;
  uintptr_t dwItemData = 0;
  wchar_t* dwTypeData = nullptr;  // the text, for MIIM_STRING or MIIM_TYPE with MFT_STRING
  uint32_t cch = 0;
  void* hbmpItem = nullptr;
};

HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);
// Inserts before the item at position `item` (byPosition) or before the item with command
// `item`; a position past the end appends.
bool InsertMenuItem(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFOW* info);
int GetMenuItemCount(HMENU menu);
// Fills the fields `info->fMask` asks for; the text is copied into dwTypeData (cch chars).
bool GetMenuItemInfo(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFOW* info);

inline constexpr uint32_t TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80,
                          TPM_RETURNCMD = 0x100;
// With TPM_RETURNCMD answers the chosen command (0: cancelled); otherwise posts WM_COMMAND
// with the command to `owner` and answers whether something was chosen. Choosing a
// separator or a greyed entry cancels.
int TrackPopupMenu(HMENU menu, uint32_t flags, int x, int y, int reserved, HWND owner,
                   const RECT* rect);

namespace zuv::user32 {

// The answer to the next tracked menu: the entry at `position`, counted from 1 in menu order
// with separators counted; 0 cancels. One-shot; without one a menu is cancelled.
void SetNextMenuChoice(int position);

struct MenuEntry {
  std::wstring text;
  uint32_t id = 0;
  bool separator = false;
  bool checked = false;
  bool radio = false;
  bool grayed = false;
};
struct TrackedMenu {
  std::vector<MenuEntry> entries;
  POINT at;  // screen point it was tracked at
  uint32_t flags = 0;
  int chosen = 0;  // the command answered, 0 when cancelled
};
// The last menu tracked on any thread; false before the first.
bool LastTrackedMenu(TrackedMenu& menu);

}  // namespace zuv::user32
