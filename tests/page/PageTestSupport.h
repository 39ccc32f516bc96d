// Test support for the page layer: a fixture whose profile turns tracing on and collects
// error reports, and documents parsed by the DOM stand-in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ZUVFoundation.h"
#include "platform/mshtml/Mshtml.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"

namespace zuvtest {

// A fresh profile with tracing on; Trace() reads what was written so far, Reports() the
// functions named by error reports.
class TracedTest : public ProfileTest {
 protected:
  void SetUp() override {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetStr(L"trace", zuv::platform::Utf8ToWide(profile_.dir() + "/trace")));
    ZUVResetTraceForTesting();
    reports().clear();
    CZUVError::SetSender([](const std::wstring& function, int, int) { reports().push_back(function); });
  }
  void TearDown() override { CZUVError::SetSender(nullptr); }

  std::string Trace() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
      if (entry.path().filename().string().starts_with("trace.")) all += ReadFile(entry.path().string());
    }
    return all;
  }
  static std::vector<std::wstring>& reports() {
    static std::vector<std::wstring> list;
    return list;
  }
};

inline ComPtr<IHTMLDocument2> ParseHtml(const std::string& html, const std::wstring& url = L"http://example.com/") {
  ComPtr<IHTMLDocument2> document;
  EXPECT_EQ(zuv::mshtml::ParseDocument(html, url, document), S_OK);
  return document;
}

template <typename I, typename From>
ComPtr<I> QueryAs(From* from) {
  ComPtr<I> out;
  if (from) ComPtr<IUnknown>(from).As(out);
  return out;
}

inline ComPtr<IHTMLElement> ElementById(IHTMLDocument2* document, const std::wstring& id) {
  ComPtr<IHTMLElement> element;
  auto d3 = QueryAs<IHTMLDocument3>(document);
  if (d3) d3->getElementById(id, element.Receive());
  return element;
}

}  // namespace zuvtest
