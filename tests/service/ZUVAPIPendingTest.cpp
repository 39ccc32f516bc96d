// Pending testimonies against the reference service: ratings are never lost (a killed process,
// the same millisecond), retries every five minutes on the moved clock, and the 30th pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tests/service/QueryFixture.h"
#include "tests/support/Child.h"
#include "tests/support/PendingStore.h"

namespace zp = zuv::platform;

namespace zuvtest {
namespace {

// Only indices 0, 1, 2 and 4 are written, and only where the value is not -1, joined as
// "testimony_N=V" with "&". So {80,-1,35,50,90,70} gives indices 0, 2 and 4. The bounds 0 and 100
// are both kept.
TEST(PendingText, OnlyApplicationsOfTheServiceWithAValue) {
  ScopedProfile profile;
  struct Case {
    int32_t values[6];
    const wchar_t* text;
  } cases[] = {
      {{80, -1, 35, 50, 90, 70}, L"testimony_0=80&testimony_2=35&testimony_4=90"},
      {{-1, -1, -1, 50, -1, 70}, L""},
      {{0, 100, -1, -1, -1, -1}, L"testimony_0=0&testimony_1=100"},
  };
  for (const Case& c : cases) {
    // Even the all-skipped second row stores an entry, with empty testimonies.
    ASSERT_TRUE(CZUVAPI::StorePending(L"example.com", c.values));
    EXPECT_EQ(PendingValue(PendingEntries().back(), L"testimonies"), c.text);
  }
  int32_t any[6] = {1, 1, 1, 1, 1, 1};
  // An empty target is refused, and, as the count check below shows, adds no entry.
  EXPECT_FALSE(CZUVAPI::StorePending(L"", any));
  EXPECT_EQ(PendingEntries().size(), std::size(cases));
}

class Pending : public RegisteredTest {
 protected:
  // Counts the testimonies the reference service has stored, across all submits.
  size_t Stored() { return server_->storage().AllTestimonies().size(); }
  // One Submit and its answers.
  void SubmitNow() {
    api_->Submit();
    ASSERT_TRUE(WaitIdle());
  }
};

// The clock is frozen while the entries are stored, so their names share a millisecond prefix yet
// stay distinct and still sort in storing order.
TEST_F(Pending, EveryRatingStoredIsSubmittedOnceAndConfirmed) {
  // The clock stopped: the ratings share one millisecond, yet each keeps its own entry.
  constexpr int kRatings = 20;
  zp::FreezeClock();
  for (int i = 0; i < kRatings; ++i) {
    int32_t values[6] = {i, -1, 50, -1, -1, -1};
    ASSERT_TRUE(CZUVAPI::StorePending(L"site" + std::to_wstring(100 + i) + L".example", values));
  }
  zp::ThawClock();
  std::vector<std::wstring> names = PendingEntries();
  ASSERT_EQ(names.size(), static_cast<size_t>(kRatings));
  std::map<std::wstring, int> perMillisecond;
  // The part of each name before "-" is its millisecond. Fewer distinct prefixes than names proves
  // some entries share one.
  for (const auto& name : names) ++perMillisecond[name.substr(0, name.find(L'-'))];
  EXPECT_LT(perMillisecond.size(), names.size()) << "some ratings share a millisecond";
  for (int i = 0; i < kRatings; ++i) {
    EXPECT_EQ(PendingValue(names[i], L"target"), L"site" + std::to_wstring(100 + i) + L".example")
        << "names sort by age";
  }
  SubmitNow();
  EXPECT_TRUE(PendingEntries().empty());
  auto testimonies = server_->storage().AllTestimonies();
  // Each rating carries two values (i at index 0, 50 at index 2), so 20 ratings give 40
  // testimonies.
  ASSERT_EQ(testimonies.size(), 2u * kRatings);
  std::set<std::string> targets;
  for (const auto& t : testimonies) {
    targets.insert(t.target);
    EXPECT_EQ(t.witness, zp::WideToUtf8(api_->witnessId()));
  }
  EXPECT_EQ(targets.size(), static_cast<size_t>(kRatings));
  // A second Submit has nothing to send.
  SubmitNow();
  // One submit request per entry, and none from the second Submit, since confirmed entries are
  // gone.
  EXPECT_EQ(Requests("submit"), static_cast<size_t>(kRatings));
}

TEST_F(Pending, RatingOfAKilledProcessIsSubmittedByTheNext) {
  Signal stored;
  // The child stores its rating, signals the parent and then kills itself, so no clean-up of its
  // own can run.
  Child child([&] {
    int32_t values[6] = {12, -1, -1, -1, 34, -1};
    if (!CZUVAPI::StorePending(L"killed.example", values)) return 1;
    stored.Raise();
    std::raise(SIGKILL);
    return 0;
  });
  ASSERT_TRUE(stored.WaitRaised(10000));
  // Wait reports -1 for a process ended by a signal.
  EXPECT_EQ(child.Wait(), -1);
  // The surviving profile's next Submit sends the orphaned entry, whose values 12 and 34 give two
  // testimonies.
  SubmitNow();
  auto testimonies = server_->storage().AllTestimonies();
  ASSERT_EQ(testimonies.size(), 2u);
  EXPECT_EQ(testimonies[0].target, "killed.example");
  EXPECT_TRUE(PendingEntries().empty());
}

// Every submit answer is a 500 (count -1 keeps the fault armed), so the entry is never confirmed.
TEST_F(Pending, UnconfirmedEntryIsRetriedEveryFiveMinutesAndDroppedAtThe30thPick) {
  zuvserver::Fault fault;
  fault.status = 500;
  fault.count = -1;
  Fault("submit", fault);
  int32_t values[6] = {60, -1, -1, -1, -1, -1};
  ASSERT_TRUE(CZUVAPI::StorePending(L"example.com", values));
  int64_t offset = 0;
  // Each round sends once, then checks that 299 s later nothing is sent. Adding one more second
  // makes the 300 s due time.
  for (size_t sent = 1; sent <= 29; ++sent) {
    SubmitNow();
    EXPECT_EQ(Requests("submit"), sent);
    offset += 299000;  // not yet due
    zp::SetClockOffsetMs(offset);
    SubmitNow();
    EXPECT_EQ(Requests("submit"), sent);
    offset += 1000;
    zp::SetClockOffsetMs(offset);
  }
  ASSERT_EQ(PendingEntries().size(), 1u);
  EXPECT_EQ(PendingValue(PendingEntries()[0], L"target"), L"example.com");
  // After 29 unconfirmed sends, this pick removes the entry without sending it, so the count stays
  // at 29.
  SubmitNow();  // the 30th pick
  EXPECT_EQ(Requests("submit"), 29u);
  EXPECT_TRUE(PendingEntries().empty());
  EXPECT_EQ(Stored(), 0u);
}

// An empty answer does not confirm, so the entry is kept and sent again once five minutes pass.
TEST_F(Pending, EntryStaysWhenTheAnswerIsNotAConfirmation) {
  zuvserver::Fault fault;
  fault.empty = true;
  Fault("submit", fault);
  int32_t values[6] = {60, -1, -1, -1, -1, -1};
  ASSERT_TRUE(CZUVAPI::StorePending(L"example.com", values));
  SubmitNow();
  EXPECT_EQ(PendingEntries().size(), 1u);
  zp::SetClockOffsetMs(300000);
  SubmitNow();
  EXPECT_TRUE(PendingEntries().empty());
  EXPECT_EQ(Requests("submit"), 2u);
}

TEST_F(Pending, UnregisteredClientSendsNothingAndTouchesNothing) {
  int32_t values[6] = {60, -1, -1, -1, -1, -1};
  ASSERT_TRUE(CZUVAPI::StorePending(L"example.com", values));
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // Without a witness id the client counts as unregistered.
    ASSERT_TRUE(prefs.Clear(L"witness_id"));
  }
  TestAPI fresh(nullptr);
  EXPECT_FALSE(fresh.Submit());
  ASSERT_EQ(PendingEntries().size(), 1u);
  CZUVPrefs entry(std::wstring(ZUV_KEY_PENDING) + L"\\" + PendingEntries()[0]);
  // Seeded with 7 so the read below must overwrite it, proving the refused Submit left tries at 0.
  uint32_t tries = 7;
  ASSERT_TRUE(entry.GetInt(L"tries", tries));
  EXPECT_EQ(tries, 0u);
}

// Only an entry that can never be sent is removed: one whose target or testimonies are
// missing or not a text. One that the hive cannot read now is kept for the next pick.
TEST_F(Pending, OnlyAnEntryReallyMissingOrMalformedIsRemoved) {
  struct Case {
    const char* name;
    std::function<void(CZUVPrefs& entry)> spoil;
    // The number is 1-based: the fault arms with skip failedRead - 1, so 3 fails the third
    // registry read, "target".
    uint32_t failedRead;  // 0, or which value read fails (1 "submit", 2 "tries", 3 "target", ...)
    bool kept;
  };
  // A wrong value type counts as malformed and the entry is removed. An injected read time-out
  // keeps the entry.
  const Case cases[] = {
      {"target missing", [](CZUVPrefs& e) { e.Clear(L"target"); }, 0, false},
      {"testimonies missing", [](CZUVPrefs& e) { e.Clear(L"testimonies"); }, 0, false},
      {"target not a text", [](CZUVPrefs& e) { e.SetInt(L"target", 7); }, 0, false},
      {"target unreadable", [](CZUVPrefs&) {}, 3, true},
      {"testimonies unreadable", [](CZUVPrefs&) {}, 4, true},
  };
  const int32_t rating[6] = {80, -1, -1, -1, -1, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CZUVAPI::StorePending(L"example.com", rating));
    const std::wstring name = PendingEntries().back();
    {
      CZUVPrefs entry(std::wstring(ZUV_KEY_PENDING) + L"\\" + name);
      c.spoil(entry);
    }
    if (c.failedRead) zp::ArmFault(zp::FaultPoint::RegistryRead, c.failedRead - 1, 1, zp::ERROR_TIMEOUT);
    std::map<std::wstring, std::wstring> targets, texts;
    // The first pick returns false and no targets in every row, whether the entry was dropped or
    // kept.
    EXPECT_FALSE(CZUVAPI::GetPending(targets, texts));
    zp::DisarmFaults();
    EXPECT_TRUE(targets.empty());
    const std::vector<std::wstring> left = PendingEntries();
    EXPECT_EQ(std::count(left.begin(), left.end(), name), c.kept ? 1 : 0);
    if (!c.kept) continue;
    EXPECT_EQ(PendingValue(name, L"target"), L"example.com");
    // Picked again five minutes later, and sent then.
    zp::SetClockOffsetMs(zp::ClockOffsetMs() + static_cast<int64_t>(CZUVAPI::kSubmitIntervalMs));
    EXPECT_TRUE(CZUVAPI::GetPending(targets, texts));
    EXPECT_EQ(targets[name], L"example.com");
    // Removes the kept entry so that the next row's back() is its own fresh entry.
    ASSERT_TRUE(CZUVPrefs(ZUV_KEY_PENDING).Remove(name));
  }
}

}  // namespace
}  // namespace zuvtest
