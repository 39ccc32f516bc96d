// The parts of the band this build has: the button window in the window system (the band's
// own window procedure paints and handles it), the my-site synchroniser, the settings
// binding and the search annotation; the windows over the page do nothing yet.
//
// A browser whose windows are bare handles, not windows of the window system, gets a bare
// handle for the button too: it has nowhere to draw it.
#include "browser/ZUVBar.h"
#include "browser/ZUVMy.h"
#include "page/ZUVSearch.h"
#include "platform/ie/ViewWindow.h"
#include "platform/user32/Window.h"

namespace {

class DefaultParts final : public IZUVBarParts {
 public:
  explicit DefaultParts(CZUVBar* bar) : bar_(bar), my_(bar->api()), settings_(bar) {}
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
  bool CreateRatingWindow(HWND) override { return true; }
  void ToggleRatingWindow() override {}
  void ShowWarning() override {}
  void HideWarning() override {}
  void DestroyWarning() override {}
  void RefreshRatingWindow() override {}
  void DestroyRatingWindow() override {}
  void HideSearchPopup() override {
    if (CZUVSearch* search = bar_->search()) search->HidePopup();
  }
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
  CZUVBar* bar_;  // owns the parts
  HWND button_ = nullptr;  // the window CreateButton made, until DestroyButton
  // Made in the band's order of members: the synchroniser after the service client, the
  // settings binding after the search annotator, both before the windows.
  CZUVMy my_;
  CZUVSettings settings_;
};

}  // namespace

std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar) { return std::make_unique<DefaultParts>(bar); }
