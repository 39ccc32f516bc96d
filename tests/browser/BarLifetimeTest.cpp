// The band's life: what it is built from and in which order, what its constructor finds out
// about the browser, and the teardown in reverse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ZUVFoundation.h"
#include "page/ZUVSearch.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

class BarLifetimeTest : public BarTest {
 protected:
  void StartTracing() {
    CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", zuv::platform::Utf8ToWide(profile_.dir() + "/trace"));
    ZUVResetTraceForTesting();
  }
  // The trace so far, its file closed.
  std::string StopTracing() {
    CZUVPrefs(ZUV_KEY_MAIN).SetStr(L"trace", L"");
    ZUVResetTraceForTesting();
    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
      if (entry.path().filename().string().rfind("trace.", 0) == 0) trace += ReadFile(entry.path().string());
    }
    return trace;
  }
  // The first of `lines` missing from `trace` in that order; empty when all are there.
  static std::string FirstOutOfOrder(const std::string& trace, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
      at = trace.find(": " + line, at);
      if (at == std::string::npos) return line;
      at += line.size();
    }
    return {};
  }
};

TEST_F(BarLifetimeTest, MembersAreBuiltInOrderAndTornDownInReverse) {
  StartTracing();
  {
    ComPtr<CZUVBar> bar(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  }
  const std::string trace = StopTracing();
  const std::vector<std::string> order = {
      "CZUVAPI::CZUVAPI(",
      "CZUVMy::CZUVMy()\n",
      "CZUVImage::CZUVImage()\n",
      "CZUVSearch::CZUVSearch()\n",
      "CZUVSettings::CZUVSettings()\n",
      "CZUVWarning::CZUVWarning()\n",
      "CZUVWindow::CZUVWindow()\n",
      "CZUVBar::CZUVBar()\n",
      "CZUVBar::FinalRelease()\n",
      "CZUVBar::~CZUVBar()\n",
      "CZUVWindow::~CZUVWindow()\n",
      "CZUVWarning::~CZUVWarning()\n",
      "CZUVSettings::~CZUVSettings()\n",
      "CZUVSearch::~CZUVSearch()\n",
      "CZUVImage::~CZUVImage()\n",
      "CZUVMy::~CZUVMy()\n",
      "CZUVAPI::~CZUVAPI()\n",
  };
  EXPECT_EQ(FirstOutOfOrder(trace, order), "") << trace;
}

TEST_F(BarLifetimeTest, TheConstructorFindsATabbedBrowserAndNoThemePainter) {
  StartTracing();
  ComPtr<CZUVBar> bar(new CZUVBar(std::make_unique<RecordingParts>(log_)));
  const std::string trace = StopTracing();
  EXPECT_EQ(FirstOutOfOrder(trace, {"CZUVBar::CZUVBar()\n", "CZUVBar::CZUVBar: Found CoInternetIsFeatureEnabled\n",
                                    "CZUVBar::CZUVBar: Detected IE >= 7\n"}),
            "")
      << trace;
  EXPECT_EQ(trace.find("Found DrawThemeParentBackground"), std::string::npos) << trace;
  EXPECT_EQ(bar->search()->imageType(), L".png");
}

}  // namespace
}  // namespace zuvtest
