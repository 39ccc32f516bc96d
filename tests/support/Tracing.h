// Test support: a profile whose "trace" value is written straight into the hive (through
// the store it would already decide the switch), and readers for the trace files it
// produces.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "foundation/ZUVTrace.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/Profile.h"

namespace zuvtest {

class TracingTest : public ProfileTest {
 protected:
  std::string Prefix() const { return profile_.dir() + "/trace"; }
  std::wstring WidePrefix() const { return zuv::platform::Utf8ToWide(Prefix()); }

  // Writes the "trace" value without deciding the switch.
  void SetTraceValue(const std::wstring& value) {
    zuv::platform::RegKey key;
    ASSERT_EQ(key.Create(zuv::platform::Hive::CurrentUser, ZUV_KEY_MAIN), 0u);
    ASSERT_EQ(key.SetString(L"trace", value), 0u);
  }

  void StartTracing() {
    SetTraceValue(WidePrefix());
    ASSERT_TRUE(ZUVIsTracing());
  }

  // The names of the files in the profile folder that start with "trace.".
  std::vector<std::string> TraceFiles() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(profile_.dir().c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("trace.", 0) == 0) names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

  // The whole trace of this process; empty when there is no single trace file.
  std::string TraceText() const {
    std::vector<std::string> files = TraceFiles();
    return files.size() == 1 ? ReadFile(profile_.dir() + "/" + files[0]) : std::string();
  }
};

}  // namespace zuvtest
