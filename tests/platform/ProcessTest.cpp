// The profile's namespace of kernel objects: one per folder, however its path is spelled.
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/Process.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

// Checks that every spelling of the profile folder in $ZUV_HOME yields one kernel-object prefix.
class KernelObjectNamespaceTest : public zuvtest::ProfileTest {
 protected:
  // The profile prefix when $ZUV_HOME reads `home`.
  static std::string PrefixFor(const std::string& home) {
    // The prefix is computed from the environment, so the current value is saved and put back
    // after one lookup.
    std::string saved = std::getenv("ZUV_HOME");
    setenv("ZUV_HOME", home.c_str(), 1);
    std::string prefix = zp::KernelObjectProfilePrefix();
    setenv("ZUV_HOME", saved.c_str(), 1);
    return prefix;
  }
};

TEST_F(KernelObjectNamespaceTest, EverySpellingOfTheFolderNamesTheSameObjects) {
  const std::string& dir = profile_.dir();
  // For a profile at "/tmp/p/prof", parent is "/tmp/p" and base is "prof".
  const std::string parent = dir.substr(0, dir.rfind('/'));
  const std::string base = dir.substr(dir.rfind('/') + 1);
  const std::string link = dir + ".link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Moving into the parent lets the relative spellings "./prof" and "prof" reach the same folder.
  ASSERT_EQ(chdir(parent.c_str()), 0);

  const std::string expected = zp::KernelObjectProfilePrefix();
  const std::string spellings[] = {
      dir + "/", dir + "//", dir + "/.", parent + "//" + base, parent + "/./" + base,
      "./" + base, base, link,
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(PrefixFor(spelling), expected) << spelling;
  }
  // The parent is a different folder, so it must give a different prefix.
  EXPECT_NE(PrefixFor(parent), expected) << "another folder, other objects";
  // rfind with position 0 matches only at the start, so this checks that object paths begin with
  // the prefix.
  EXPECT_EQ(zp::KernelObjectPath(L"mutex", L"m").rfind(expected, 0), 0u);

  EXPECT_EQ(chdir(cwd), 0);
  unlink(link.c_str());
}

}  // namespace
