// Window classes: process-wide, by name.
#include <cwctype>

#include "platform/kernel/Errors.h"
#include "platform/user32/WindowTable.h"

namespace zd = zuv::user32::detail;
using zd::ERROR_INVALID_PARAMETER;
using zd::SetLastError;

namespace {

// Only characters below 0x80 are folded to lower case, so "MyClass" and "MYCLASS" give one key,
// while other characters must match exactly.
std::wstring Key(const wchar_t* name) {
  std::wstring key(name);
  for (wchar_t& c : key) {
    if (c < 0x80) c = static_cast<wchar_t>(std::towlower(c));
  }
  return key;
}

std::map<std::wstring, std::shared_ptr<zd::WindowClass>>& Classes() {  // guarded by Lock()
  static auto* classes = new std::map<std::wstring, std::shared_ptr<zd::WindowClass>>;
  return *classes;
}

// Atoms are handed out upward from 0xC000 while Lock() is held. Unregistering does not give an
// atom back, so every registration gets a new atom.
ATOM g_nextAtom = 0xC000;

}  // namespace

std::shared_ptr<zd::WindowClass> zd::FindClass(const wchar_t* name) {
  // A null or empty name finds nothing, and no error is set.
  if (!name || !*name) return nullptr;
  Guard guard(Lock());
  auto it = Classes().find(Key(name));
  return it == Classes().end() ? nullptr : it->second;
}

ATOM RegisterClassEx(const WNDCLASSEXW* cls) {
  // The size field must equal the size of WNDCLASSEXW exactly, and the class name must be
  // non-empty.
  if (!cls || cls->cbSize != sizeof(WNDCLASSEXW) || !cls->lpszClassName || !*cls->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  zd::Guard guard(zd::Lock());
  std::wstring key = Key(cls->lpszClassName);
  // Names are compared through Key, so a name that differs from a registered one only in ASCII
  // case is refused.
  if (Classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto record = std::make_shared<zd::WindowClass>();
  record->atom = g_nextAtom++;
  // The record keeps the caller's spelling of the name, while the map is keyed by the folded form.
  record->name = cls->lpszClassName;
  record->info = *cls;
  // The stored copy drops both string pointers. GetClassInfoEx puts back the caller's own name
  // argument instead, and the menu name is not kept at all.
  record->info.lpszClassName = nullptr;
  record->info.lpszMenuName = nullptr;
  Classes()[key] = record;
  return record->atom;
}

ATOM RegisterClass(const WNDCLASSW* cls) {
  if (!cls) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex;
  ex.style = cls->style;
  ex.lpfnWndProc = cls->lpfnWndProc;
  ex.cbClsExtra = cls->cbClsExtra;
  ex.cbWndExtra = cls->cbWndExtra;
  ex.hInstance = cls->hInstance;
  ex.hIcon = cls->hIcon;
  ex.hCursor = cls->hCursor;
  ex.hbrBackground = cls->hbrBackground;
  ex.lpszMenuName = cls->lpszMenuName;
  ex.lpszClassName = cls->lpszClassName;
  return RegisterClassEx(&ex);
}

bool GetClassInfo(HINSTANCE instance, const wchar_t* name, WNDCLASSW* cls) {
  WNDCLASSEXW ex;
  // The instance argument is passed through, but GetClassInfoEx does not look at it.
  if (!GetClassInfoEx(instance, name, &ex)) return false;
  if (cls) {
    cls->style = ex.style;
    cls->lpfnWndProc = ex.lpfnWndProc;
    cls->cbClsExtra = ex.cbClsExtra;
    cls->cbWndExtra = ex.cbWndExtra;
    cls->hInstance = ex.hInstance;
    cls->hIcon = ex.hIcon;
    cls->hCursor = ex.hCursor;
    cls->hbrBackground = ex.hbrBackground;
    // The menu name is always reported as null because the record never holds it. The class name
    // reported is the caller's own pointer.
    cls->lpszMenuName = nullptr;
    cls->lpszClassName = name;
  }
  return true;
}

bool GetClassInfoEx(HINSTANCE, const wchar_t* name, WNDCLASSEXW* cls) {
  std::shared_ptr<zd::WindowClass> record = zd::FindClass(name);
  if (!record) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  if (cls) {
    *cls = record->info;
    cls->lpszClassName = name;
  }
  return true;
}

bool UnregisterClass(const wchar_t* name, HINSTANCE) {
  zd::Guard guard(zd::Lock());
  // The lock is recursive, so FindClass can take it again here. Holding it from the lookup to the
  // erase makes the check on live windows and the removal a single step.
  std::shared_ptr<zd::WindowClass> record = zd::FindClass(name);
  if (!record) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return false;
  }
  if (record->windows > 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);  // the original's "class has windows"
    return false;
  }
  Classes().erase(Key(name));
  return true;
}
