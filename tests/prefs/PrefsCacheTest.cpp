// The cached preference reader: answers from memory within its lifetime, reads the store
// again after it, on a type change or a clock gone back; of the failures it remembers only a
// setting that has no value.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/kernel/Clock.h"
#include "prefs/ZUVPrefs.h"
#include "prefs/ZUVPrefsCache.h"
#include "tests/support/Profile.h"

namespace {

class PrefsCacheTest : public zuvtest::ProfileTest {
 protected:
  static void Write(const std::wstring& name, uint32_t value) {
    ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetInt(name, value));
  }
  static void WriteStr(const std::wstring& name, const std::wstring& value) {
    ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetStr(name, value));
  }

  CZUVPrefsCacheT<3000> cache_;
};

// The registry changes behind the reader's back; what the reader answers shows whether it
// read the store again. (The real clock runs on meanwhile, hence 2000 rather than 2999.)
TEST_F(PrefsCacheTest, RereadsOnlyOnceTheLifetimeIsOver) {
  struct Case {
    int64_t laterMs;
    bool reread;
  } cases[] = {{0, false},   {100, false},  {2000, false},
               {3000, true}, {60000, true}, {-10000, true}};
  uint32_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.laterMs);
    zuv::platform::SetClockOffsetMs(0);
    Write(L"warning_level_0", 10);
    ASSERT_TRUE(cache_.GetInt(L"warning_level_0", value));
    ASSERT_EQ(value, 10u);
    Write(L"warning_level_0", 20);
    zuv::platform::SetClockOffsetMs(c.laterMs);
    ASSERT_TRUE(cache_.GetInt(L"warning_level_0", value));
    EXPECT_EQ(value, c.reread ? 20u : 10u);
    zuv::platform::SetClockOffsetMs(100000);  // ages every entry before the next case
    ASSERT_TRUE(cache_.GetInt(L"warning_level_0", value));
  }
}

TEST_F(PrefsCacheTest, AnotherTypeReadsTheStoreAndReplacesTheEntry) {
  bool enabled = false;
  ASSERT_TRUE(cache_.GetBool(L"enabled", enabled));  // built-in default
  EXPECT_TRUE(enabled);
  Write(L"enabled", 0);
  uint32_t number = 1;
  ASSERT_TRUE(cache_.GetInt(L"enabled", number));
  EXPECT_EQ(number, 0u);
  ASSERT_TRUE(cache_.GetBool(L"enabled", enabled));
  EXPECT_FALSE(enabled);
}

TEST_F(PrefsCacheTest, FailuresAreNotRemembered) {
  WriteStr(L"warning_level_1", L"not a number");
  uint32_t value = 0;
  EXPECT_FALSE(cache_.GetInt(L"warning_level_1", value));
  Write(L"warning_level_1", 7);
  ASSERT_TRUE(cache_.GetInt(L"warning_level_1", value));
  EXPECT_EQ(value, 7u);
}

// A setting with no value (and no default) fails like a missing value of the store, and is
// remembered as such for the lifetime: asked for on every navigation, it must not cost a
// store read each time. A value written meanwhile is seen once the lifetime is over.
TEST_F(PrefsCacheTest, NoValueIsRememberedForTheLifetime) {
  struct Case {
    const char* what;
    std::function<bool(CZUVPrefsCacheT<3000>&)> read;  // the read of "no_such_value"
  } cases[] = {
      {"string",
       [](auto& cache) {
         std::wstring text;
         return cache.GetStr(L"no_such_value", text) && text == L"7";
       }},
      {"integer",
       [](auto& cache) {
         uint32_t number = 0;
         return cache.GetInt(L"no_such_value", number) && number == 7;
       }},
      {"boolean",
       [](auto& cache) {
         bool flag = false;
         return cache.GetBool(L"no_such_value", flag) && flag;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zuvtest::ScopedProfile profile;
    CZUVPrefsCacheT<3000> cache;
    EXPECT_FALSE(c.read(cache));
    if (std::string(c.what) == "string") {
      WriteStr(L"no_such_value", L"7");
    } else {
      Write(L"no_such_value", 7);
    }
    zuv::platform::SetClockOffsetMs(2000);
    EXPECT_FALSE(c.read(cache)) << "remembered";
    zuv::platform::SetClockOffsetMs(3000);
    EXPECT_TRUE(c.read(cache)) << "read again once the lifetime is over";
  }
}

TEST_F(PrefsCacheTest, StringsAreCachedLikeNumbers) {
  WriteStr(L"norepsfor", L"a.example");
  std::wstring text;
  ASSERT_TRUE(cache_.GetStr(L"norepsfor", text));
  WriteStr(L"norepsfor", L"b.example");
  ASSERT_TRUE(cache_.GetStr(L"norepsfor", text));
  EXPECT_EQ(text, L"a.example");
  zuv::platform::SetClockOffsetMs(3000);
  ASSERT_TRUE(cache_.GetStr(L"norepsfor", text));
  EXPECT_EQ(text, L"b.example");
}

// Window threads share one instance; every answer is one of the values ever written.
TEST_F(PrefsCacheTest, ThreadsShareOneInstance) {
  Write(L"popup_show_delay", 1);
  std::atomic<bool> wrong{false};
  std::atomic<int64_t> clock{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        uint32_t value = 0;
        std::wstring text;
        if (t == 0 && i % 20 == 0) {
          Write(L"popup_show_delay", 1 + i % 2);
          zuv::platform::SetClockOffsetMs(clock += 4000);
        }
        if (!cache_.GetInt(L"popup_show_delay", value) || (value != 1 && value != 2)) wrong = true;
        if (!cache_.GetStr(L"trace", text) || !text.empty()) wrong = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
