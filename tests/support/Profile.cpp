/*
 * Gives each test a profile of its own: ScopedProfile makes a unique folder under $ZUV_TEST_ROOT
 * or /tmp, points ZUV_HOME at it, and resets the trace decision, error ring, faults and clock both
 * when it starts and when it ends. At the end it puts ZUV_HOME back and removes the folder.
 * ReadFile reads a whole file into a string.
 */
#include "tests/support/Profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/ZUVError.h"
#include "foundation/ZUVTrace.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Faults.h"

namespace zuvtest {

ScopedProfile::ScopedProfile() {
  const char* base = std::getenv("ZUV_TEST_ROOT");
  std::string pattern = std::string(base ? base : "/tmp") + "/zuvprofile.XXXXXX";
  // mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern` then holds the folder made.
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  dir_ = pattern;
  if (const char* old = std::getenv("ZUV_HOME")) previous_ = old;
  setenv("ZUV_HOME", dir_.c_str(), 1);
  ZUVResetTraceForTesting();
  CZUVError::ResetForTesting();
  zuv::platform::DisarmFaults();
  zuv::platform::SetClockOffsetMs(0);
  zuv::platform::ThawClock();
}

ScopedProfile::~ScopedProfile() {
  if (!keepTraceDecision_) ZUVResetTraceForTesting();
  zuv::platform::DisarmFaults();
  zuv::platform::SetClockOffsetMs(0);
  zuv::platform::ThawClock();
  // An ZUV_HOME that was set but empty is unset here, as if it had never been set.
  if (previous_.empty()) {
    unsetenv("ZUV_HOME");
  } else {
    setenv("ZUV_HOME", previous_.c_str(), 1);
  }
  std::string command = "rm -rf '" + dir_ + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
}

void ScopedProfile::KeepTraceDecision() {
  // Called for its side effect: the trace decision is taken now, while settings can still be read.
  ZUVIsTracing();
  keepTraceDecision_ = true;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened leaves the stream empty, and the answer is "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace zuvtest
