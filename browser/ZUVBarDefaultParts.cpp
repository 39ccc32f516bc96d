// The parts of the band this build has: the button window in the window system (the band's
// own window procedure paints and handles it) and the search annotator's popup; the rating
// window, the my-site synchroniser, the settings binding, the search annotation and the warning
// overlay are the band's own members, which the parts hand the band's requests to.
//
// A browser whose windows are bare handles, not windows of the window system, gets a bare
// handle for the button too, and no rating window: it has nowhere to draw them.
#include "browser/ZUVBar.h"
#include "browser/ZUVBarOverlayBand.h"
#include "browser/ZUVMy.h"
#include "page/ZUVSearch.h"
#include "platform/ie/ViewWindow.h"
#include "platform/user32/Window.h"
#include "ui/ZUVPopup.h"
#include "ui/ZUVWarning.h"
#include "ui/ZUVWindow.h"

namespace {

// The search popup with the view of the band it needs, as one object: the annotator owns it.
class SearchPopup final : public IZUVSearchPopup {
 public:
  explicit SearchPopup(CZUVBar* bar) : band_(bar), popup_(&band_) {}
  void Show(const std::wstring& target, int32_t x, int32_t y) override { popup_.Show(target, x, y); }
  void Hide(bool delayed) override { popup_.Hide(delayed); }

 private:
  CZUVBarOverlayBand band_;
  CZUVPopup popup_;
};

class DefaultParts final : public IZUVBarParts {
 public:
  explicit DefaultParts(CZUVBar* bar)
      : bar_(bar), my_(*bar->my()), settings_(*bar->settings()), warning_(*bar->warning()), window_(*bar->window()) {
    bar->search()->SetPopup(std::make_unique<SearchPopup>(bar));
  }
  // The band goes before its window when the browser never closed it: the window must not
  // call into the band any more.
  ~DefaultParts() override {
    if (IsWindow(button_)) {
      SetWindowLongPtr(button_, GWLP_USERDATA, 0);
      DestroyWindow(button_);
    }
  }

  bool CreateButton(HWND parent, HWND& button) override {
    if (!IsWindow(parent)) {
      button = zuv::ie::CreateBrowserWindow(CZUVBar::kButtonClass, parent);
      return button != nullptr;
    }
    if (!bar_->CreateButtonWindow(parent, button)) return false;
    button_ = button;
    return true;
  }
  void ReparentButton(HWND button, HWND parent) override {
    if (IsWindow(button)) {
      SetParent(button, parent);
    } else {
      zuv::ie::SetBrowserWindowParent(button, parent);
    }
  }
  void ShowButton(HWND button, bool show) override {
    if (IsWindow(button)) ShowWindow(button, show ? SW_SHOWNORMAL : SW_HIDE);
  }
  void DestroyButton(HWND button) override {
    if (IsWindow(button)) {
      DestroyWindow(button);
    } else {
      zuv::ie::DestroyBrowserWindow(button);
    }
    if (button == button_) button_ = nullptr;
  }
  void InvalidateButton(HWND button) override {
    if (IsWindow(button)) InvalidateRect(button, nullptr, false);
  }
  void StartButtonTimers(HWND button) override {
    if (IsWindow(button)) CZUVBar::StartButtonTimers(button);
  }
  bool CreateRatingWindow(HWND owner) override { return !IsWindow(owner) || window_.Create(owner); }
  void ToggleRatingWindow() override { window_.Toggle(); }
  void ShowWarning() override { warning_.Show(); }
  void HideWarning() override { warning_.Hide(); }
  void DestroyWarning() override { warning_.Destroy(); }
  void RefreshRatingWindow() override { window_.Update(); }
  void DestroyRatingWindow() override { window_.Destroy(); }
  void HideSearchPopup() override { bar_->search()->HidePopup(); }
  bool InitializeMy() override { return my_.Initialize(); }
  bool TriggerMy(const std::wstring& host) override { return my_.Trigger(host); }
  bool UpdateMy(bool force) override { return my_.Update(force); }
  bool TriggerSettings(const std::wstring& location, IDispatch* document) override {
    return settings_.Trigger(location, document);
  }
  bool ProcessSearch(IDispatch* document, uint32_t again, std::set<std::wstring>& missing,
                     std::set<std::wstring>& matched) override {
    return bar_->AnnotateDocument(document, again, missing, matched);
  }

 private:
  // The band owns the parts and, longer than them, the members they reach.
  CZUVBar* bar_;
  HWND button_ = nullptr;  // the window CreateButton made, until DestroyButton
  CZUVMy& my_;
  CZUVSettings& settings_;
  CZUVWarning& warning_;
  CZUVWindow& window_;
};

}  // namespace

std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar) { return std::make_unique<DefaultParts>(bar); }
