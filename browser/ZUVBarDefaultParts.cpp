// The parts of the band this build has: the button window exists (as a handle below the
// browser's view, so the browser can place it), the my-site synchroniser and the settings
// binding work, and so does the search annotation (its popup arrives with the windows over
// the page); the windows over the page do nothing yet.
#include "browser/ZUVBar.h"
#include "browser/ZUVMy.h"
#include "page/ZUVSearch.h"
#include "platform/ie/ViewWindow.h"

namespace {

constexpr wchar_t kButtonClass[] = L"ZUVButton";

class DefaultParts final : public IZUVBarParts {
 public:
  explicit DefaultParts(CZUVBar* bar) : bar_(bar), my_(bar->api()), settings_(bar) {}

  bool CreateButton(HWND parent, HWND& button) override {
    button = zuv::ie::CreateBrowserWindow(kButtonClass, parent);
    return button != nullptr;
  }
  void ReparentButton(HWND button, HWND parent) override { zuv::ie::SetBrowserWindowParent(button, parent); }
  void ShowButton(HWND, bool) override {}
  void DestroyButton(HWND button) override { zuv::ie::DestroyBrowserWindow(button); }
  void InvalidateButton(HWND) override {}
  void StartButtonTimers(HWND) override {}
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
  // Made in the band's order of members: the synchroniser after the service client, the
  // settings binding after the search annotator, both before the windows.
  CZUVMy my_;
  CZUVSettings settings_;
};

}  // namespace

std::unique_ptr<IZUVBarParts> CreateDefaultParts(CZUVBar* bar) { return std::make_unique<DefaultParts>(bar); }
