// The main of every test executable: one profile for the whole process, so no test touches
// the real user's settings even when it forgets its own ScopedProfile.
#include <gtest/gtest.h>

#include <clocale>

#include "tests/support/Child.h"
#include "tests/support/Profile.h"

// Under the leak checker: fontconfig keeps caches it never frees, whoever calls it (text
// drawing does); those are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // A program started by a test to run one routine (Child) uses the profile it was given.
  if (int status = 0; zuvtest::RunChildRoutine(status)) return status;
  ::testing::InitGoogleTest(&argc, argv);
  zuvtest::ScopedProfile profile;
  int result = RUN_ALL_TESTS();
  profile.KeepTraceDecision();
  return result;
}
