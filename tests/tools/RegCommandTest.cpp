// zuvctl reg: values written, read, listed and deleted in the profile's hive, as the
// module's preference store sees them.
#include <gmock/gmock.h>

#include "platform/registry/Registry.h"
#include "prefs/ZUVPrefs.h"
#include "tests/tools/Zuvctl.h"

namespace {

using testing::ElementsAre;

// kMain is the one key whose unset settings have defaults; kSub is a key under it.
constexpr char kMain[] = "Software\\Kestrova\\ZUV";
constexpr char kSub[] = "Software\\Kestrova\\ZUV\\test";

class RegCommandTest : public zuvtest::ProfileTest {
 protected:
  // Prepends "reg" and runs zuvctl in its own process on this test's profile.
  zuvtest::ToolRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"reg"};
    all.insert(all.end(), args.begin(), args.end());
    return zuvtest::RunZuvctl(profile_.dir(), all);
  }
  // What `reg get` prints, or "<status N>" when it fails.
  std::string Get(const std::string& path, const std::string& name) {
    zuvtest::ToolRun run = Run({"get", path, name});
    // On success the printed value keeps its trailing newline.
    return run.status == 0 ? run.out : "<status " + std::to_string(run.status) + ">";
  }
};

TEST_F(RegCommandTest, SetThenGetRoundTrips) {
  struct Case {
    std::string type, value, printed;
  };
  // dword takes values up to 4294967295 and a 0x prefix, while a leading zero stays decimal ("010"
  // is 10). qword takes values up to 18446744073709551615. sz keeps UTF-8 bytes as given and may
  // be empty.
  const Case cases[] = {
      {"dword", "42", "42"},
      {"dword", "4294967295", "4294967295"},
      {"dword", "0x10", "16"},
      {"dword", "010", "10"},
      {"qword", "18446744073709551615", "18446744073709551615"},
      {"sz", "h\xc3\xa9llo world", "h\xc3\xa9llo world"},
      {"sz", "", ""},
  };
  for (const Case& c : cases) {
    // Every case writes the same name, so each set replaces the last value and its type.
    zuvtest::ToolRun set = Run({"set", kSub, "value", c.type, c.value});
    ASSERT_EQ(set.status, 0) << c.type << " " << c.value << ": " << set.err;
    EXPECT_EQ(Get(kSub, "value"), c.printed + "\n") << c.type << " " << c.value;
  }
}

TEST_F(RegCommandTest, BadNumbersAndTypesAreRefused) {
  // Refused: one past the dword and qword limits, a sign, trailing or leading junk, an empty
  // number, a bare "0x" and an unknown type.
  const std::vector<std::string> cases[] = {
      {"dword", "4294967296"}, {"dword", "-1"}, {"dword", "12abc"}, {"dword", ""},
      {"dword", " 5"},         {"qword", "0x"}, {"qword", "18446744073709551616"},
      {"binary", "00"},
  };
  for (const auto& c : cases) {
    zuvtest::ToolRun run = Run({"set", kSub, "value", c[0], c[1]});
    EXPECT_EQ(run.status, 1) << c[0] << " " << c[1];
    EXPECT_THAT(run.err, testing::StartsWith("zuvctl: "));
  }
  // None of the refused sets creates the value, so reading it still fails.
  EXPECT_EQ(Get(kSub, "value"), "<status 1>");
}

TEST_F(RegCommandTest, ModuleSeesWhatTheToolWrote) {
  // The tool writes in its own process; the prefs object then reads the same hive in this one.
  ASSERT_EQ(Run({"set", kMain, "warning_level_0", "dword", "55"}).status, 0);
  ASSERT_EQ(Run({"set", kMain, "trace", "sz", "/tmp/x"}).status, 0);
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint32_t level = 0;
  std::wstring trace;
  EXPECT_TRUE(prefs.GetInt(L"warning_level_0", level));
  EXPECT_EQ(level, 55u);
  EXPECT_TRUE(prefs.GetStr(L"trace", trace));
  EXPECT_EQ(trace, L"/tmp/x");
}

TEST_F(RegCommandTest, ListShowsSubkeysThenTypedValues) {
  ASSERT_EQ(Run({"set", kSub, "b", "sz", "text"}).status, 0);
  ASSERT_EQ(Run({"set", kSub, "a", "dword", "7"}).status, 0);
  ASSERT_EQ(Run({"set", kSub, "c", "qword", "8"}).status, 0);
  // Setting a value under a key that does not exist creates the key.
  ASSERT_EQ(Run({"set", std::string(kSub) + "\\child", "x", "dword", "1"}).status, 0);
  zuvtest::ToolRun run = Run({"ls", kSub});
  EXPECT_EQ(run.status, 0);
  // Subkeys come first with a trailing backslash. Values follow, sorted by name whatever order
  // they were written in, each with its type.
  EXPECT_THAT(run.Lines(), ElementsAre("child\\", "a\tdword\t7", "b\tsz\ttext", "c\tqword\t8"));
  // Listing a key that does not exist fails with 1.
  EXPECT_EQ(Run({"ls", std::string(kMain) + "\\missing"}).status, 1);
}

TEST_F(RegCommandTest, DeleteValueThenKey) {
  ASSERT_EQ(Run({"set", kSub, "v", "dword", "1"}).status, 0);
  ASSERT_EQ(Run({"set", std::string(kSub) + "\\child", "w", "dword", "2"}).status, 0);
  EXPECT_EQ(Run({"del", kSub, "v"}).status, 0);
  zuvtest::ToolRun missing = Run({"get", kSub, "v"});
  EXPECT_EQ(missing.status, 1);
  // The message names the value and the full key path.
  EXPECT_EQ(missing.err, "zuvctl: no value v under Software\\Kestrova\\ZUV\\test\n");
  EXPECT_EQ(Run({"del", kSub, "v"}).status, 1);
  // Without a value name the whole key is deleted, even though it still has a child key; a second
  // delete then fails.
  EXPECT_EQ(Run({"del", kSub}).status, 0);
  EXPECT_EQ(Run({"ls", kSub}).status, 1);
  EXPECT_EQ(Run({"del", kSub}).status, 1);
}

TEST_F(RegCommandTest, GetOfMissingMainKeyValuePrintsItsDefault) {
  // On the main key, known settings that were never written print their defaults, and an unknown
  // name fails.
  EXPECT_EQ(Get(kMain, "warning_level_0"), "39\n");
  EXPECT_EQ(Get(kMain, "enabled"), "1\n");
  EXPECT_EQ(Get(kMain, "update_checked"), "0\n");
  EXPECT_EQ(Get(kMain, "trace"), "\n");
  EXPECT_EQ(Get(kMain, "no_such_setting"), "<status 1>");
  EXPECT_EQ(Get(kSub, "enabled"), "<status 1>") << "defaults belong to the main key only";
}

TEST_F(RegCommandTest, BadUsageFails) {
  EXPECT_EQ(Run({}).status, 1);
  EXPECT_EQ(Run({"get", kMain}).status, 1);
  EXPECT_EQ(Run({"frobnicate", kMain, "x"}).status, 1);
}

}  // namespace

namespace {

// A key made directly in the machine hive is reached through an "hklm\" prefix written in either
// case, and is listed without the prefix. The same path without a prefix means the user's hive.
TEST_F(RegCommandTest, MachineHiveIsListedWithItsPrefixOnly) {
  zuv::platform::RegKey key;
  ASSERT_EQ(key.Create(zuv::platform::Hive::LocalMachine, L"Software\\Classes\\CLSID\\{1}\\InprocServer32"),
            zuv::platform::ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(L"ThreadingModel", L"apartment"), zuv::platform::ERROR_SUCCESS);
  zuvtest::ToolRun machine = Run({"ls", "hklm\\Software\\Classes\\CLSID\\{1}\\InprocServer32"});
  ASSERT_EQ(machine.status, 0) << machine.err;
  EXPECT_EQ(machine.out, "ThreadingModel\tsz\tapartment\n");
  EXPECT_EQ(Run({"ls", "HKLM\\Software\\Classes\\CLSID\\{1}"}).out, "InprocServer32\\\n");
  EXPECT_NE(Run({"ls", "Software\\Classes\\CLSID\\{1}"}).status, 0) << "the user's hive has no such key";
  EXPECT_NE(Run({"ls", "HKLM\\Software\\Nothing"}).status, 0);
}

}  // namespace
