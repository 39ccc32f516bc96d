// The parts of the band this build has: the button window in the window system (the band's
// own window procedure paints and handles it), the rating window under it, the my-site
// synchroniser, the settings binding, the search annotation with its popup, and the warning
// overlay.
//
// A browser whose windows are bare handles, not windows of the window system, gets a bare
// handle for the button too, and no rating window: it has nowhere to draw them.
//
// The parts are the rating window's toolbar (IZUVWindowBar): each call goes on to the band,
// until the parts are being destroyed.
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

class DefaultParts final : public IZUVBarParts, public IZUVWindowBar {
 public:
  explicit DefaultParts(CZUVBar* bar)
      : bar_(bar), my_(bar->api()), settings_(bar), overlayBand_(bar), warning_(&overlayBand_) {
    if (CZUVSearch* search = bar->search()) search->SetPopup(std::make_unique<SearchPopup>(bar));
  }
  // The band goes before its window when the browser never closed it: the window must not
  // call into the band any more.
  ~DefaultParts() override {
    closing_ = true;
    window_.Destroy();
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

  // --- The rating window's toolbar ---
  std::wstring GetCurrentHost() override { return closing_ ? std::wstring() : bar_->GetCurrentHost(); }
  uint32_t GetStatus() override { return closing_ ? 0 : bar_->status(); }
  std::wstring GetDescription() override { return closing_ ? std::wstring() : bar_->GetDescription(); }
  ZUVServerMessage GetServerMessage() override { return closing_ ? ZUVServerMessage{} : bar_->GetServerMessage(); }
  bool GetUserInfo(size_t& position, ZUVUserInfo& info) override {
    if (closing_) return false;
    CZUVBar::UserInfoPosition at;
    for (size_t i = 0; i <= position; ++i) {
      if (!bar_->GetUserInfo(at, info)) return false;
    }
    ++position;
    return true;
  }
  bool GetBrowserRect(RECT& rect) override { return !closing_ && bar_->GetBrowserRect(rect); }
  bool Navigate(const std::wstring& url, int32_t flags) override { return !closing_ && bar_->Navigate(url, flags); }
  bool UpdateTestimonies(const std::wstring& host) override { return !closing_ && bar_->UpdateTestimonies(host); }
  bool UpdateBar(uint32_t reason) override { return !closing_ && bar_->UpdateBar(reason); }
  bool SetEnabled(bool value) override { return !closing_ && bar_->SetEnabled(value); }

 private:
  CZUVBar* bar_;  // owns the parts
  HWND button_ = nullptr;  // the window CreateButton made, until DestroyButton
  // Made in the band's order of members: the synchroniser after the service client, the
  // settings binding after the search annotator, both before the windows.
  CZUVMy my_;
  CZUVSettings settings_;
  // The warning overlay, after the settings binding; it sees the band through overlayBand_.
  CZUVBarOverlayBand overlayBand_;
  CZUVWarning warning_;
  bool closing_ = false;  // the parts are going: the rating window's calls end here
  CZUVWindow window_{this};
};

}  // namespace

std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar) { return std::make_unique<DefaultParts>(bar); }
