// The band as the warning overlay and the search popup see it: the browser window, and the
// user's testimonies from "Add to my whitelist" handed on to the pending store.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "browser/ZUVBarOverlayBand.h"
#include "prefs/ZUVPrefs.h"
#include "tests/browser/BarFixture.h"

namespace zuvtest {
namespace {

std::vector<std::wstring> PendingEntries() {
  std::vector<std::wstring> names;
  CZUVPrefs pending(ZUV_KEY_PENDING);
  std::wstring name;
  while (pending.GetNext(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring PendingValue(const std::wstring& name, const wchar_t* value) {
  CZUVPrefs entry(std::wstring(ZUV_KEY_PENDING) + L"\\" + name);
  std::wstring text;
  entry.GetStr(value, text);
  return text;
}

class BarOverlayBandTest : public BarTest {};

TEST_F(BarOverlayBandTest, WhitelistTestimoniesReachThePendingStoreOnce) {
  ASSERT_TRUE(SiteBand());
  CZUVBarOverlayBand band(bar_.get());
  const std::wstring host = L"bad.example";
  EXPECT_FALSE(band.UpdateTestimonies(host)) << "no record";

  PutRecord(host, CZUVCache::StatusQuery, 10, 50);
  EXPECT_TRUE(band.UpdateTestimonies(host)) << "nothing changed, nothing to hand on";
  EXPECT_TRUE(PendingEntries().empty());

  // What the overlay does for two shown applications.
  ASSERT_TRUE(Cache().SetTestimony(host, 70, 0));
  ASSERT_TRUE(Cache().SetTestimony(host, 70, 2));
  ASSERT_TRUE(band.UpdateTestimonies(host));
  auto entries = PendingEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(PendingValue(entries[0], L"target"), host);
  EXPECT_EQ(PendingValue(entries[0], L"testimonies"), L"testimony_0=70&testimony_2=70");
  EXPECT_EQ(Record(host).changed, 0u);
  EXPECT_TRUE(band.UpdateTestimonies(host));
  EXPECT_EQ(PendingEntries().size(), 1u) << "handed on once";
}

TEST_F(BarOverlayBandTest, AnswersFromTheBandAndItsBrowser) {
  ASSERT_TRUE(SiteBand());
  CZUVBarOverlayBand band(bar_.get());
  // The browser double has no window: the windows over the page are not made.
  EXPECT_EQ(band.GetBrowserWindow(), nullptr);
  RECT rect;
  EXPECT_FALSE(band.GetBrowserRect(rect));
  EXPECT_FALSE(band.IsAccessible());
  // The user's high-contrast setting reaches the windows with the next status update.
  SetBool(L"accessible", true);
  SettleSettings();
  ASSERT_TRUE(Visit(L"http://rated.example/"));
  EXPECT_TRUE(band.IsAccessible());
  EXPECT_EQ(band.GetCurrentHost(), L"rated.example");
}

}  // namespace
}  // namespace zuvtest
