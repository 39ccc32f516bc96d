// Test support for the preference store: a profile whose trace is switched on, the trace's
// messages, and a probe of a key's mutex from another thread.
#pragma once

#include <dirent.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/ZUVTrace.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"

namespace zuvtest {

// A fresh profile whose "trace" setting points into it, as a user switches tracing on; the
// process decides again on its next trace point.
class TracedPrefsTest : public ProfileTest {
 protected:
  void SetUp() override {
    zuv::platform::RegKey key;
    ASSERT_EQ(key.Create(zuv::platform::Hive::CurrentUser, ZUV_KEY_MAIN), 0u);
    ASSERT_EQ(key.SetString(L"trace", zuv::platform::Utf8ToWide(profile_.dir() + "/trace")), 0u);
    ZUVResetTraceForTesting();
    ASSERT_TRUE(ZUVIsTracing());
  }

  // Everything traced so far, as the file holds it.
  std::string TraceText() const {
    std::string text;
    if (DIR* dir = opendir(profile_.dir().c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("trace.", 0) == 0) text += ReadFile(profile_.dir() + "/" + name);
      }
      closedir(dir);
    }
    return text;
  }

  // The messages of the trace lines, without their "time: thread: " prefix.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    std::string text = TraceText();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      size_t first = line.find(": ");
      size_t second = first == std::string::npos ? first : line.find(": ", first + 2);
      messages.push_back(second == std::string::npos ? line : line.substr(second + 2));
      start = end + 1;
    }
    return messages;
  }
};

// What another thread gets when it tries, without waiting, to take the mutex of `path`.
inline zuv::platform::WaitResult ProbeFromOtherThread(const std::wstring& path) {
  zuv::platform::WaitResult result = zuv::platform::WaitResult::Failed;
  std::thread([&] {
    zuv::platform::NamedMutex mutex;
    zuv::platform::ErrorCode error;
    if (!mutex.Open(CZUVPrefs::MutexName(path), error)) return;
    result = mutex.Wait(0, error);
  }).join();
  return result;
}

}  // namespace zuvtest
