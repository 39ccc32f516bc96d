// The parts of the band this build has: the button window exists (as a handle below the
// browser's view, so the browser can place it), the my-site synchroniser and the settings
// binding work, and so do the warning overlay and the search popup; the rating window and the
// link annotation arrive later and do nothing yet.
#include "browser/ZUVBar.h"
#include "browser/ZUVBarOverlayBand.h"
#include "browser/ZUVMy.h"
#include "platform/ie/ViewWindow.h"
#include "ui/ZUVPopup.h"
#include "ui/ZUVWarning.h"

namespace {

constexpr wchar_t kButtonClass[] = L"ZUVButton";

class DefaultParts final : public IZUVBarParts {
 public:
  explicit DefaultParts(CZUVBar* bar)
      : my_(bar->api()), settings_(bar), overlayBand_(bar), popup_(&overlayBand_), warning_(&overlayBand_) {}

  bool CreateButton(HWND parent, HWND& button) override {
    button = zuv::ie::CreateBrowserWindow(kButtonClass, parent);
    return button != nullptr;
  }
  void ReparentButton(HWND button, HWND parent) override { zuv::ie::SetBrowserWindowParent(button, parent); }
  void ShowButton(HWND, bool) override {}
  void DestroyButton(HWND button) override { zuv::ie::DestroyBrowserWindow(button); }
  void InvalidateButton(HWND) override {}
  void StartButtonTimers(HWND) override {}
  void ShowWarning() override { warning_.Show(); }
  void HideWarning() override { warning_.Hide(); }
  void DestroyWarning() override { warning_.Destroy(); }
  void RefreshRatingWindow() override {}
  void DestroyRatingWindow() override {}
  void HideSearchPopup() override { popup_.Hide(false); }
  IZUVPopup* SearchPopup() override { return &popup_; }
  bool InitializeMy() override { return my_.Initialize(); }
  bool TriggerMy(const std::wstring& host) override { return my_.Trigger(host); }
  bool UpdateMy(bool force) override { return my_.Update(force); }
  bool TriggerSettings(const std::wstring& location, IDispatch* document) override {
    return settings_.Trigger(location, document);
  }
  bool ProcessSearch(IDispatch*, uint32_t, std::set<std::wstring>&, std::set<std::wstring>&) override { return true; }

 private:
  // Made in the band's order of members: the synchroniser after the service client, the
  // settings binding after the search annotator, both before the windows.
  CZUVMy my_;
  CZUVSettings settings_;
  // The windows over the page, after the settings binding; they see the band through
  // overlayBand_.
  CZUVBarOverlayBand overlayBand_;
  CZUVPopup popup_;
  CZUVWarning warning_;
};

}  // namespace

std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar) { return std::make_unique<DefaultParts>(bar); }
