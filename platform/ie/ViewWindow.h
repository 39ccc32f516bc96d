// The browser's windows as handles: the frame window of each browser window and its content
// view "Shell DocObject View", which add-ons take as their parent. There is no drawing here;
// a handle knows its class name, its parent and the thread that owns it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/user32/MessageQueue.h"

namespace zuv::ie {

inline constexpr wchar_t kFrameWindowClass[] = L"IEFrame";
inline constexpr wchar_t kContentViewClass[] = L"Shell DocObject View";

// A new window of `className` below `parent` (null: top level), owned by the calling thread.
HWND CreateBrowserWindow(const std::wstring& className, HWND parent);
void DestroyBrowserWindow(HWND window);
// False for a handle that is not (or no longer) a window.
bool GetBrowserWindowClass(HWND window, std::wstring& className);
HWND GetBrowserWindowParent(HWND window);
bool SetBrowserWindowParent(HWND window, HWND parent);
uint32_t GetBrowserWindowThread(HWND window);

}  // namespace zuv::ie
