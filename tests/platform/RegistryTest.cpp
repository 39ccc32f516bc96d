// The registry over SQLite: typed values, letter case, enumeration, deletion, several
// processes at once, and a writer killed in the middle of its writes.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

constexpr wchar_t kPath[] = L"Software\\Kestrova\\ZUV";

// Each test runs in a fresh profile, so keys made by one test are never seen by another.
class RegistryTest : public zuvtest::ProfileTest {
 protected:
  // Opens the key, making it and any missing parents if needed; the failure message carries the
  // path length.
  static zp::RegKey Create(const std::wstring& path = kPath) {
    zp::RegKey key;
    EXPECT_EQ(key.Create(zp::Hive::CurrentUser, path), zp::ERROR_SUCCESS) << path.size();
    return key;
  }

  // Walks EnumKey from index 0 until it stops, then requires the stop to be ERROR_NO_MORE_ITEMS,
  // so any other error fails the test instead of cutting the list short.
  static std::vector<std::wstring> Subkeys(const zp::RegKey& key) {
    std::vector<std::wstring> names;
    std::wstring name;
    uint32_t i = 0;
    zp::ErrorCode error;
    while ((error = key.EnumKey(i++, name)) == zp::ERROR_SUCCESS) names.push_back(name);
    EXPECT_EQ(error, zp::ERROR_NO_MORE_ITEMS);
    return names;
  }
};

// Each builder sets the type and only the field that type uses; the other fields keep their
// defaults, which the round-trip test compares too.
zp::RegValue Number(uint32_t type, uint64_t n) {
  zp::RegValue v;
  v.type = type;
  v.number = n;
  return v;
}
zp::RegValue Text(uint32_t type, std::wstring text) {
  zp::RegValue v;
  v.type = type;
  v.text = std::move(text);
  return v;
}
zp::RegValue Binary(std::vector<uint8_t> bytes) {
  zp::RegValue v;
  v.type = zp::REG_BINARY;
  v.bytes = std::move(bytes);
  return v;
}

// ---- Typed values ----------------------------------------------------------------------

struct TypedCase {
  const char* what;
  zp::RegValue value;
  // Results of QueryDWORD, QueryQWORD, QueryString on it.
  zp::ErrorCode dword, qword, string;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.what; }

class RegistryTypedTest : public RegistryTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(RegistryTypedTest, ValueRoundTripsAndTypedReadsCheckTheType) {
  const TypedCase& c = GetParam();
  {
    zp::RegKey key = Create();
    ASSERT_EQ(key.SetValue(L"v", c.value), zp::ERROR_SUCCESS);
  }
  zp::RegKey key;
  ASSERT_EQ(key.Open(zp::Hive::CurrentUser, kPath), zp::ERROR_SUCCESS);
  zp::RegValue read;
  ASSERT_EQ(key.QueryValue(L"v", read), zp::ERROR_SUCCESS);
  EXPECT_EQ(read.type, c.value.type);
  EXPECT_EQ(read.number, c.value.number);
  EXPECT_EQ(read.text, c.value.text);
  EXPECT_EQ(read.bytes, c.value.bytes);

  // The outputs are seeded, and text with a marker, so a failed typed read can be shown to leave
  // its output unchanged.
  uint32_t dword = 0;
  uint64_t qword = 0;
  std::wstring text = L"untouched";
  EXPECT_EQ(key.QueryDWORD(L"v", dword), c.dword);
  EXPECT_EQ(key.QueryQWORD(L"v", qword), c.qword);
  EXPECT_EQ(key.QueryString(L"v", text), c.string);
  // A typed read's output is compared only when that read succeeded.
  if (c.dword == zp::ERROR_SUCCESS) {
    EXPECT_EQ(dword, c.value.number);
  }
  if (c.qword == zp::ERROR_SUCCESS) {
    EXPECT_EQ(qword, c.value.number);
  }
  // On failure QueryString must leave the string as it was.
  EXPECT_EQ(text, c.string == zp::ERROR_SUCCESS ? c.value.text : L"untouched");
}

constexpr auto OK = zp::ERROR_SUCCESS;
constexpr auto BAD = zp::ERROR_INVALID_DATA;

// Columns are the expected results of QueryDWORD, QueryQWORD and QueryString; each succeeds only
// on its own type, so a REG_DWORD of 0xFFFFFFFF gives BAD from QueryQWORD, and REG_EXPAND_SZ is
// read back by QueryString as stored, unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryTypedTest,
    ::testing::Values(
        TypedCase{"dword_zero", Number(zp::REG_DWORD, 0), OK, BAD, BAD},
        TypedCase{"dword_max", Number(zp::REG_DWORD, 0xFFFFFFFFu), OK, BAD, BAD},
        TypedCase{"qword_small", Number(zp::REG_QWORD, 7), BAD, OK, BAD},
        TypedCase{"qword_max", Number(zp::REG_QWORD, 0xFFFFFFFFFFFFFFFFull), BAD, OK, BAD},
        TypedCase{"qword_high_bit", Number(zp::REG_QWORD, 0x8000000000000001ull), BAD, OK, BAD},
        TypedCase{"sz_empty", Text(zp::REG_SZ, L""), BAD, BAD, OK},
        TypedCase{"sz_wide", Text(zp::REG_SZ, L"caf\u00e9 \u20ac \U0001F600 \\ '\"%"), BAD, BAD,
                  OK},
        TypedCase{"expand_sz_unexpanded", Text(zp::REG_EXPAND_SZ, L"%HOME%\\zuv"), BAD, BAD, OK},
        TypedCase{"binary", Binary({0, 1, 0xFF, 0, 0x80}), BAD, BAD, BAD},
        TypedCase{"binary_empty", Binary({}), BAD, BAD, BAD}),
    [](const auto& info) { return std::string(info.param.what); });

// A missing value is ERROR_FILE_NOT_FOUND, while a default-constructed key that was never opened
// answers ERROR_INVALID_HANDLE to every operation.
TEST_F(RegistryTest, MissingValueAndClosedKey) {
  zp::RegKey key = Create();
  uint32_t dword = 0;
  std::wstring text;
  EXPECT_EQ(key.QueryDWORD(L"missing", dword), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryString(L"missing", text), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.DeleteValue(L"missing"), zp::ERROR_FILE_NOT_FOUND);

  zp::RegKey closed;
  EXPECT_EQ(closed.QueryDWORD(L"v", dword), zp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.SetDWORD(L"v", 1), zp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.DeleteValue(L"v"), zp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.RecurseDeleteKey(L"v"), zp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(closed.EnumKey(0, text), zp::ERROR_INVALID_HANDLE);
}

// Two values in one statement: each answered as QueryValue answers it, whatever the other.
TEST_F(RegistryTest, TwoValuesReadTogetherAnswerAsSingleReads) {
  zp::RegKey key = Create();
  ASSERT_EQ(key.SetQWORD(L"Checked", 1234567890123u), OK);
  ASSERT_EQ(key.SetDWORD(L"version", 7), OK);
  ASSERT_EQ(key.SetString(L"text", L"seven"), OK);
  // The names differ in case from the stored ones and include a missing one; 4 by 4 gives 16
  // pairs, among them each name paired with itself.
  const std::vector<std::wstring> names{L"checked", L"VERSION", L"text", L"missing"};
  for (const std::wstring& first : names) {
    for (const std::wstring& second : names) {
      // SCOPED_TRACE needs narrow text, so the pair is converted to UTF-8 for failure messages.
      SCOPED_TRACE(zp::WideToUtf8(first + L"+" + second));
      zp::RegRead a{first}, b{second};
      key.QueryValues(a, b);
      for (const zp::RegRead* read : {&a, &b}) {
        zp::RegValue single;
        // The answer for each name must match a lone QueryValue, whatever name sits in the other
        // slot.
        EXPECT_EQ(read->result, key.QueryValue(read->name, single));
        EXPECT_EQ(read->value.type, single.type);
        EXPECT_EQ(read->value.number, single.number);
        EXPECT_EQ(read->value.text, single.text);
      }
    }
  }
  // "checked" and "version" differ in case from the stored names, yet both values come back.
  zp::RegRead a{L"checked"}, b{L"version"};
  key.QueryValues(a, b);
  EXPECT_EQ(a.value.number, 1234567890123u);
  EXPECT_EQ(b.value.number, 7u);

  // A closed handle must set both results, not just the first.
  zp::RegKey closed;
  closed.QueryValues(a, b);
  EXPECT_EQ(a.result, zp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(b.result, zp::ERROR_INVALID_HANDLE);

  // The handle outlives its key: once the parent deletes it recursively, both reads must report
  // the values gone.
  zp::RegKey doomed = Create(L"Parent\\Doomed");
  ASSERT_EQ(doomed.SetDWORD(L"version", 1), OK);
  ASSERT_EQ(Create(L"Parent").RecurseDeleteKey(L"Doomed"), OK);
  doomed.QueryValues(a, b);
  EXPECT_EQ(a.result, zp::ERROR_FILE_NOT_FOUND) << "a deleted key has no values";
  EXPECT_EQ(b.result, zp::ERROR_FILE_NOT_FOUND);
}

// A second Set under the same name replaces the value with its new type, so the old DWORD read now
// fails as invalid data.
TEST_F(RegistryTest, OverwriteChangesTypeAndDeleteRemoves) {
  zp::RegKey key = Create();
  ASSERT_EQ(key.SetDWORD(L"v", 5), OK);
  ASSERT_EQ(key.SetString(L"v", L"five"), OK);
  uint32_t dword = 0;
  std::wstring text;
  EXPECT_EQ(key.QueryDWORD(L"v", dword), BAD);
  EXPECT_EQ(key.QueryString(L"v", text), OK);
  EXPECT_EQ(text, L"five");
  EXPECT_EQ(key.DeleteValue(L"v"), OK);
  EXPECT_EQ(key.QueryString(L"v", text), zp::ERROR_FILE_NOT_FOUND);
}

// ---- Names -----------------------------------------------------------------------------

TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
  zp::RegKey key = Create(L"Software\\Kestrova\\ZUV");
  ASSERT_EQ(key.SetDWORD(L"Enabled", 1), OK);
  // Differs from "Enabled" only in case, so it overwrites that value instead of adding one.
  ASSERT_EQ(key.SetDWORD(L"ENABLED", 2), OK);

  zp::RegKey same;
  ASSERT_EQ(same.Open(zp::Hive::CurrentUser, L"SOFTWARE\\kestrova\\zuv"), OK);
  uint32_t value = 0;
  EXPECT_EQ(same.QueryDWORD(L"enabled", value), OK);
  EXPECT_EQ(value, 2u);
  std::wstring name;
  zp::RegValue v;
  EXPECT_EQ(same.EnumValue(0, name, v), OK);
  // Index 1 is past the end, which proves the two Sets left a single value.
  EXPECT_EQ(same.EnumValue(1, name, v), zp::ERROR_NO_MORE_ITEMS) << "one value, not two";

  // Create with another casing must open the existing key, not make a sibling.
  zp::RegKey created = Create(L"software\\KESTROVA\\Zuv");
  EXPECT_EQ(created.QueryDWORD(L"ENABLED", value), OK) << "Create opened the existing key";
  zp::RegKey root;
  // An empty path opens the hive root; its only subkey keeps the casing it was first created with.
  ASSERT_EQ(root.Open(zp::Hive::CurrentUser, L""), OK);
  EXPECT_EQ(Subkeys(root), std::vector<std::wstring>{L"Software"});
}

// Leading, trailing and doubled backslashes are dropped, so every spelling below names the key
// A\B.
TEST_F(RegistryTest, PathsIgnoreEmptyComponents) {
  ASSERT_EQ(Create(L"A\\B").SetDWORD(L"v", 3), OK);
  // Spellings of one path reach one key, remembered rows included.
  for (const wchar_t* spelling : {L"\\a\\\\b\\", L"A\\B\\\\", L"\\\\A\\b"}) {
    uint32_t v = 0;
    EXPECT_EQ(Create(spelling).QueryDWORD(L"v", v), OK);
    EXPECT_EQ(v, 3u);
  }
  uint32_t v = 0;
  // Removing the separator changes the path, so "AB" is a new, empty key.
  EXPECT_EQ(Create(L"AB").QueryDWORD(L"v", v), zp::ERROR_FILE_NOT_FOUND) << "another key";
  zp::RegKey key;
  EXPECT_EQ(key.Open(zp::Hive::CurrentUser, L"\\A\\\\B\\"), OK);
  // A failed Open on a handle that was open leaves it closed rather than still on the old key.
  EXPECT_EQ(key.Open(zp::Hive::CurrentUser, L"A\\C"), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
}

// Subkeys are listed in case-insensitive name order; "a\deeper" makes a grandchild, which is not
// listed.
TEST_F(RegistryTest, SubkeysEnumerateInNameOrderThenNoMoreItems) {
  zp::RegKey parent = Create(L"Parent");
  for (const wchar_t* name : {L"b", L"C", L"a", L"B2", L"a\\deeper"})
    Create(std::wstring(L"Parent\\") + name);
  EXPECT_EQ(Subkeys(parent), (std::vector<std::wstring>{L"a", L"b", L"B2", L"C"}));
  std::wstring name = L"x";
  // Index 4 equals the number of subkeys, the first index past the end.
  EXPECT_EQ(parent.EnumKey(4, name), zp::ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(parent.EnumKey(100, name), zp::ERROR_NO_MORE_ITEMS);
  // An index past the end also clears the name, which was "x" before.
  EXPECT_EQ(name, L"");
  EXPECT_EQ(parent.EnumKey(0, name), OK);
  EXPECT_EQ(name, L"a");
}

// ---- Deletion --------------------------------------------------------------------------

TEST_F(RegistryTest, RecursiveDeleteTakesEverythingBelow) {
  // Builds a tree three levels below Gone, with values at two levels, beside a sibling Kept that
  // must survive.
  Create(L"Top\\Gone\\Child\\Grandchild").SetDWORD(L"deep", 1);
  Create(L"Top\\Gone").SetString(L"here", L"x");
  Create(L"Top\\Kept").SetDWORD(L"kept", 2);
  zp::RegKey top = Create(L"Top");
  // The subkey name is matched regardless of case.
  EXPECT_EQ(top.RecurseDeleteKey(L"GONE"), OK);

  zp::RegKey probe;
  EXPECT_EQ(probe.Open(zp::Hive::CurrentUser, L"Top\\Gone"), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(probe.Open(zp::Hive::CurrentUser, L"Top\\Gone\\Child\\Grandchild"),
            zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Subkeys(top), std::vector<std::wstring>{L"Kept"});
  uint32_t value = 0;
  EXPECT_EQ(Create(L"Top\\Kept").QueryDWORD(L"kept", value), OK);
  // Made again, the key is empty: the values went with it.
  std::wstring name;
  zp::RegValue v;
  // Creating the deleted paths again gives empty keys, so no value rows survived the delete.
  EXPECT_EQ(Create(L"Top\\Gone").EnumValue(0, name, v), zp::ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(Create(L"Top\\Gone\\Child\\Grandchild").EnumValue(0, name, v), zp::ERROR_NO_MORE_ITEMS);

  EXPECT_EQ(top.RecurseDeleteKey(L"never-there"), zp::ERROR_FILE_NOT_FOUND);
  // An empty name does not select the key itself.
  EXPECT_EQ(top.RecurseDeleteKey(L""), zp::ERROR_FILE_NOT_FOUND) << "never the key itself";
}

TEST_F(RegistryTest, WriteIntoADeletedKeyFails) {
  zp::RegKey stale = Create(L"Parent\\Doomed");
  ASSERT_EQ(stale.SetDWORD(L"before", 1), OK);
  ASSERT_EQ(Create(L"Parent").RecurseDeleteKey(L"Doomed"), OK);
  // Any error will do, as long as the write does not land.
  EXPECT_NE(stale.SetDWORD(L"after", 1), OK);
  // A key made afterwards must not receive the stale handle's writes.
  zp::RegKey fresh = Create(L"Parent\\Newcomer");
  EXPECT_NE(stale.SetDWORD(L"after", 1), OK);
  EXPECT_NE(stale.SetString(L"text", L"x"), OK);
  std::wstring name;
  zp::RegValue v;
  EXPECT_EQ(fresh.EnumValue(0, name, v), zp::ERROR_NO_MORE_ITEMS);
  // Enumerating through the stale handle names the reason with ERROR_KEY_DELETED.
  EXPECT_EQ(stale.EnumKey(0, name), zp::ERROR_KEY_DELETED);
}

// ---- Rows a connection remembers ------------------------------------------------------

// A handle created from a row this thread's connection remembers, for a key that another
// process deleted and made again meanwhile (with "v" = 7 and a subkey "child"): each
// operation must reach the key as it is now, never the dead row.
struct RememberedRowCase {
  const char* what;
  // Runs on the handle opened from the remembered row, right after the replacement.
  std::function<void(zp::RegKey&)> run;  // on the handle created from the remembered row
  // Optional; only cases that change the key check the result from another connection.
  std::function<void(zp::RegKey&)> seen;  // afterwards, on a handle of another connection
};
void PrintTo(const RememberedRowCase& c, std::ostream* os) { *os << c.what; }

constexpr wchar_t kDoomed[] = L"Parent\\Doomed";

class RegistryRowTest : public RegistryTest {
 protected:
  // Another process replaces the key with a new one of the same path.
  static void ReplaceElsewhere(bool makeAgain) {
    // The lambda runs in another process; each return code from 1 to 5 marks the step that failed.
    zuvtest::Child other([makeAgain] {
      zp::RegKey parent, doomed, child;
      if (parent.Create(zp::Hive::CurrentUser, L"Parent") != OK) return 1;
      if (parent.RecurseDeleteKey(L"Doomed") != OK) return 2;
      if (!makeAgain) return 0;
      if (doomed.Create(zp::Hive::CurrentUser, kDoomed) != OK) return 3;
      if (doomed.SetDWORD(L"v", 7) != OK) return 4;
      return child.Create(zp::Hive::CurrentUser, std::wstring(kDoomed) + L"\\child") == OK ? 0 : 5;
    });
    // Zero means the other process finished every step.
    ASSERT_EQ(other.Wait(), 0);
  }
  // A handle on a connection of its own (a new thread), which remembers nothing.
  static void OnAnotherConnection(const std::function<void(zp::RegKey&)>& check) {
    // ASSERT_EQ inside this lambda only returns from the lambda, so a failed Open skips check
    // without failing the caller directly.
    std::thread([&] {
      zp::RegKey key;
      ASSERT_EQ(key.Open(zp::Hive::CurrentUser, kDoomed), OK);
      check(key);
    }).join();
  }
};

class RegistryRememberedRowTest : public RegistryRowTest,
                                  public ::testing::WithParamInterface<RememberedRowCase> {};

TEST_P(RegistryRememberedRowTest, HandleReachesTheKeyAnotherProcessMadeAgain) {
  const RememberedRowCase& c = GetParam();
  // The key here holds v = 1; after the replacement the new key holds v = 7.
  ASSERT_EQ(Create(kDoomed).SetDWORD(L"v", 1), OK);  // the row is remembered now
  ReplaceElsewhere(true);
  // Create on this thread uses the connection that remembers the old row.
  zp::RegKey key = Create(kDoomed);
  c.run(key);
  if (c.seen) OnAnotherConnection(c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RegistryRememberedRowTest,
    ::testing::Values(
        RememberedRowCase{"query",
                          [](zp::RegKey& key) {
                            // 7 proves the read reached the new key; 1 would mean the dead row.
                            uint32_t v = 0;
                            EXPECT_EQ(key.QueryDWORD(L"v", v), OK);
                            EXPECT_EQ(v, 7u);
                          },
                          nullptr},
        RememberedRowCase{"query_two",
                          [](zp::RegKey& key) {
                            // v exists in the new key and w in neither, so the two results differ.
                            zp::RegRead v{L"v"}, w{L"w"};
                            key.QueryValues(v, w);
                            EXPECT_EQ(v.result, OK);
                            EXPECT_EQ(v.value.number, 7u);
                            EXPECT_EQ(w.result, zp::ERROR_FILE_NOT_FOUND);
                          },
                          nullptr},
        RememberedRowCase{"set",
                          [](zp::RegKey& key) { EXPECT_EQ(key.SetDWORD(L"w", 5), OK); },
                          [](zp::RegKey& key) {
                            uint32_t w = 0;
                            EXPECT_EQ(key.QueryDWORD(L"w", w), OK);
                            EXPECT_EQ(w, 5u);
                          }},
        RememberedRowCase{"delete_value",
                          [](zp::RegKey& key) { EXPECT_EQ(key.DeleteValue(L"v"), OK); },
                          [](zp::RegKey& key) {
                            uint32_t v = 0;
                            EXPECT_EQ(key.QueryDWORD(L"v", v), zp::ERROR_FILE_NOT_FOUND);
                          }},
        RememberedRowCase{"enumerate_values",
                          [](zp::RegKey& key) {
                            std::wstring name;
                            zp::RegValue v;
                            // The new key holds only v, so index 0 names it.
                            EXPECT_EQ(key.EnumValue(0, name, v), OK);
                            EXPECT_EQ(name, L"v");
                          },
                          nullptr},
        RememberedRowCase{"enumerate_subkeys",
                          [](zp::RegKey& key) {
                            std::wstring name;
                            // Only the new key has the subkey "child".
                            EXPECT_EQ(key.EnumKey(0, name), OK);
                            EXPECT_EQ(name, L"child");
                          },
                          nullptr},
        RememberedRowCase{"delete_subkey",
                          [](zp::RegKey& key) { EXPECT_EQ(key.RecurseDeleteKey(L"child"), OK); },
                          [](zp::RegKey& key) {
                            std::wstring name;
                            EXPECT_EQ(key.EnumKey(0, name), zp::ERROR_NO_MORE_ITEMS);
                          }}),
    [](const auto& info) { return std::string(info.param.what); });

// The other process deletes the key and does not make it again.
TEST_F(RegistryRowTest, HandleMakesAgainTheKeyAnotherProcessDeleted) {
  ASSERT_EQ(Create(kDoomed).SetDWORD(L"v", 1), OK);
  ReplaceElsewhere(false);
  // Create must notice the row is gone and make a fresh key.
  zp::RegKey key = Create(kDoomed);
  uint32_t v = 0;
  // The old value 1 must not come back from the dead row.
  EXPECT_EQ(key.QueryDWORD(L"v", v), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.SetDWORD(L"after", 2), OK) << "Create made the key again";
  // A connection that remembers nothing must see the write, proving it reached the new key.
  OnAnotherConnection([](zp::RegKey& again) {
    uint32_t after = 0;
    EXPECT_EQ(again.QueryDWORD(L"after", after), OK);
    EXPECT_EQ(after, 2u);
  });
}

// Same as above, but the delete happens through this connection, and the remembered row is a
// grandchild.
TEST_F(RegistryTest, KeysDeletedHereAreNotReachedThroughTheirOldRows) {
  zp::RegKey parent = Create(L"Parent");
  ASSERT_EQ(Create(std::wstring(kDoomed) + L"\\Deep").SetDWORD(L"v", 1), OK);
  ASSERT_EQ(parent.RecurseDeleteKey(L"Doomed"), OK);
  // Creating Deep again also makes Doomed again as its parent.
  zp::RegKey deep = Create(std::wstring(kDoomed) + L"\\Deep");
  uint32_t v = 0;
  EXPECT_EQ(deep.QueryDWORD(L"v", v), zp::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(deep.SetDWORD(L"w", 2), OK);
  // Parent lists one Doomed, not a dead entry beside the new one.
  EXPECT_EQ(Subkeys(parent), std::vector<std::wstring>{L"Doomed"});
}

// ---- Faults and broken hives -----------------------------------------------------------

TEST_F(RegistryTest, InjectedFaultsFailOpenAndWrite) {
  zp::RegKey key = Create();
  // Arguments follow the skip, count, error order the fault tests use: no skip, one failure, then
  // opens work again.
  zp::ArmFault(zp::FaultPoint::RegistryOpen, 0, 1, zp::ERROR_ACCESS_DENIED);
  zp::RegKey other;
  EXPECT_EQ(other.Create(zp::Hive::CurrentUser, kPath), zp::ERROR_ACCESS_DENIED);
  // The failed Create leaves the handle closed.
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(other.Create(zp::Hive::CurrentUser, kPath), OK);

  // Two writes fail; DeleteValue counts as a write, so it reports the injected error even though v
  // was never stored.
  zp::ArmFault(zp::FaultPoint::RegistryWrite, 0, 2, zp::ERROR_WRITE_FAULT);
  EXPECT_EQ(key.SetDWORD(L"v", 1), zp::ERROR_WRITE_FAULT);
  EXPECT_EQ(key.DeleteValue(L"v"), zp::ERROR_WRITE_FAULT);
  EXPECT_EQ(key.SetDWORD(L"v", 1), OK);
}

struct HiveCase {
  const char* what;
  // Bytes written over the hive file before any connection opens it.
  std::string content;
  // Whether Create is expected to succeed on that file.
  bool opens;
};
void PrintTo(const HiveCase& c, std::ostream* os) { *os << c.what; }

class RegistryHiveFileTest : public RegistryTest, public ::testing::WithParamInterface<HiveCase> {};

TEST_P(RegistryHiveFileTest, ForeignHiveFileIsRefusedNotTrusted) {
  const HiveCase& c = GetParam();
  // The temporary stream is flushed and closed at the end of this statement, before the thread
  // starts.
  std::ofstream(zp::HivePath(zp::Hive::CurrentUser), std::ios::binary) << c.content;
  // A thread of its own: its connection is opened on the file as it is now.
  std::thread([&] {
    zp::RegKey key;
    zp::ErrorCode error = key.Create(zp::Hive::CurrentUser, kPath);
    // The error code is printed when the outcome differs from the case.
    EXPECT_EQ(error == OK, c.opens) << error;
    if (c.opens) {
      EXPECT_EQ(key.SetDWORD(L"v", 3), OK);
      uint32_t value = 0;
      EXPECT_EQ(key.QueryDWORD(L"v", value), OK);
      EXPECT_EQ(value, 3u);
    } else {
      EXPECT_FALSE(key.IsOpen());
    }
  }).join();
}

// An empty file opens as a new SQLite database; 4096 bytes of 'g' and a 100-byte header holding
// only the SQLite magic are both refused.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryHiveFileTest,
                         ::testing::Values(HiveCase{"empty", "", true},
                                           HiveCase{"garbage", std::string(4096, 'g'), false},
                                           HiveCase{"truncated_header",
                                                    std::string("SQLite format 3\0", 16) +
                                                        std::string(84, '\0'),
                                                    false}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- Several processes -----------------------------------------------------------------

TEST_F(RegistryTest, TwoProcessesWriteTheSameKeyAtOnce) {
  // 150 writes spread over 10 keys, so each key receives 15 names from each process.
  constexpr int kWrites = 150;
  zuvtest::Signal go;
  // Makes a routine for one child; return 1 means no start signal within 10 seconds, 2 a failed
  // Create, 3 a failed write.
  auto writer = [&](const wchar_t* prefix) {
    return [&go, prefix] {
      if (!go.WaitRaised(10000)) return 1;
      for (int i = 0; i < kWrites; ++i) {
        zp::RegKey key;
        // Both make the same new keys too.
        std::wstring sub = L"Shared\\n" + std::to_wstring(i % 10);
        if (key.Create(zp::Hive::CurrentUser, sub) != zp::ERROR_SUCCESS) return 2;
        if (key.SetDWORD(prefix + std::to_wstring(i), static_cast<uint32_t>(i)) != OK) return 3;
      }
      return 0;
    };
  };
  zuvtest::Child a(writer(L"a")), b(writer(L"b"));
  go.Raise();
  go.Raise();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);

  zp::RegKey shared = Create(L"Shared");
  // Exactly 10 subkeys means no racing Create made a key twice.
  EXPECT_EQ(Subkeys(shared).size(), 10u) << "no key made twice";
  // Every write from both processes must be present, e.g. i = 37 leaves a37 and b37, both 37, in
  // Shared\n7.
  for (int i = 0; i < kWrites; ++i) {
    zp::RegKey key = Create(L"Shared\\n" + std::to_wstring(i % 10));
    for (const wchar_t* prefix : {L"a", L"b"}) {
      uint32_t value = 0;
      ASSERT_EQ(key.QueryDWORD(prefix + std::to_wstring(i), value), OK) << i;
      EXPECT_EQ(value, static_cast<uint32_t>(i));
    }
  }
}

TEST_F(RegistryTest, WriterKilledMidLoopLeavesAnIntactHive) {
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  zuvtest::Child writer([&] {
    // The child closes its read end and the parent closes the write end, so the parent's reads
    // reach end of file once the child is dead.
    close(progress[0]);
    zp::RegKey key;
    if (key.Create(zp::Hive::CurrentUser, L"Durable") != OK) return 1;
    for (uint32_t i = 0;; ++i) {
      if (key.SetDWORD(std::to_wstring(i), i) != OK) return 2;
      // A number is sent only after its SetDWORD returned OK, so every number received was
      // committed.
      if (write(progress[1], &i, sizeof i) != sizeof i) return 3;
    }
  });
  close(progress[1]);
  // Let it write for a while, then kill it wherever it is.
  uint32_t last = 0;
  bool any = false;
  // Reads progress until the writer reports value 300 or later, so the kill comes mid-loop.
  while (!any || last < 300) {
    ASSERT_EQ(read(progress[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    any = true;
  }
  writer.Kill();
  uint32_t i;
  while (read(progress[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i)) last = i;
  close(progress[0]);

  std::string file = zp::HivePath(zp::Hive::CurrentUser);
  sqlite3* db = nullptr;
  // A plain read-only SQLite connection checks the file apart from the registry code.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);

  zp::RegKey key;
  ASSERT_EQ(key.Open(zp::Hive::CurrentUser, L"Durable"), OK);
  // Every value the writer reported, from 0 to last, must have survived the kill.
  for (uint32_t j = 0; j <= last; ++j) {
    uint32_t value = ~0u;
    ASSERT_EQ(key.QueryDWORD(std::to_wstring(j), value), OK) << j << " of " << last;
    ASSERT_EQ(value, j);
  }
  EXPECT_EQ(key.SetDWORD(L"after", 1), OK) << "the hive takes writes again";
}

}  // namespace
