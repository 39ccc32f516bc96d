// What the band drives besides the status: the button window and its timers, the rating
// window, the warning overlay, the search popup, the my-site synchroniser, the settings
// binding and the search annotator's page pass. The band owns these members but reaches them
// only through this interface, so that a test can stand in for them and watch what the band
// asked of them.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/com/Com.h"
#include "platform/user32/MessageQueue.h"

class IZUVBarParts {
 public:
  virtual ~IZUVBarParts() = default;

  // --- Button window ---
  // Creates the button window below `parent`; false when it cannot be made.
  virtual bool CreateButton(HWND parent, HWND& button) = 0;
  virtual void ReparentButton(HWND button, HWND parent) = 0;
  virtual void ShowButton(HWND button, bool show) = 0;
  virtual void DestroyButton(HWND button) = 0;
  // The status word changed: repaint the button.
  virtual void InvalidateButton(HWND button) = 0;
  // A frame finished loading: the button's timers 0, 1 and 2 (1000, 2000, 5000 ms).
  virtual void StartButtonTimers(HWND button) = 0;

  // --- Windows shown over the page ---
  // Creates the rating window, owned by the button window; false when it cannot be made.
  virtual bool CreateRatingWindow(HWND owner) = 0;
  // A click on the button: opens the rating window, or closes it when it is open.
  virtual void ToggleRatingWindow() = 0;
  virtual void ShowWarning() = 0;
  virtual void HideWarning() = 0;
  virtual void DestroyWarning() = 0;
  virtual void RefreshRatingWindow() = 0;
  virtual void DestroyRatingWindow() = 0;
  virtual void HideSearchPopup() = 0;

  // --- My-site synchroniser ---
  virtual bool InitializeMy() = 0;
  virtual bool TriggerMy(const std::wstring& host) = 0;
  virtual bool UpdateMy(bool force) = 0;

  // --- Page passes ---
  virtual bool TriggerSettings(const std::wstring& location, IDispatch* document) = 0;
  // Annotates the links of `document`: `matched` receives every target of an accepted link,
  // `missing` those without usable ratings and no request under way.
  virtual bool ProcessSearch(IDispatch* document, uint32_t again, std::set<std::wstring>& missing,
                             std::set<std::wstring>& matched) = 0;
};
