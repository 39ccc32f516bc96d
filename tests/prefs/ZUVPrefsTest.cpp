// CZUVPrefs values: the built-in defaults of the main key, typed reads and writes, clearing,
// enumeration and removal of subkeys, a key that cannot be opened, and the trace it writes.
#include <ostream>
#include <string>
#include <vector>

#include "foundation/ZUVError.h"
#include "platform/kernel/Faults.h"
#include "prefs/ZUVPrefs.h"
#include "tests/prefs/PrefsTestSupport.h"
#include "tests/support/Child.h"

namespace zp = zuv::platform;

namespace {

// Fixture whose helpers reach the hive directly through zp::RegKey, bypassing CZUVPrefs, so a test
// can plant values of any type and check what CZUVPrefs really stored.
class PrefsTest : public zuvtest::ProfileTest {
 protected:
  // Stores a raw value under `path`, as another program (or an older version) might have.
  static void Store(const std::wstring& path, const std::wstring& name, const zp::RegValue& value) {
    zp::RegKey key;
    ASSERT_EQ(key.Create(zp::Hive::CurrentUser, path), zp::ERROR_SUCCESS);
    ASSERT_EQ(key.SetValue(name, value), zp::ERROR_SUCCESS);
  }

  static zp::RegValue Raw(const std::wstring& path, const std::wstring& name) {
    zp::RegKey key;
    zp::RegValue value;
    EXPECT_EQ(key.Open(zp::Hive::CurrentUser, path), zp::ERROR_SUCCESS);
    // EXPECT rather than ASSERT here, because gtest's ASSERT_* macros only compile in functions
    // returning void; a failed open or query still returns whatever `value` holds.
    EXPECT_EQ(key.QueryValue(name, value), zp::ERROR_SUCCESS) << zp::WideToUtf8(name);
    return value;
  }

  static bool HasNoValues(const std::wstring& path) {
    zp::RegKey key;
    // A key that cannot be opened counts as having no values, so a path that was never created, or
    // was removed, passes.
    if (key.Open(zp::Hive::CurrentUser, path) != zp::ERROR_SUCCESS) return true;
    std::wstring name;
    zp::RegValue value;
    // Only index 0 is asked for: ERROR_NO_MORE_ITEMS there means the key holds no value at all.
    return key.EnumValue(0, name, value) == zp::ERROR_NO_MORE_ITEMS;
  }
};

// Builds a raw value for Store; REG_BINARY gets four bytes of data so the planted binary value is
// not empty.
zp::RegValue Value(uint32_t type, uint64_t number, std::wstring text = L"") {
  zp::RegValue v;
  v.type = type;
  v.number = number;
  v.text = std::move(text);
  if (type == zp::REG_BINARY) v.bytes = {1, 2, 3, 4};
  return v;
}

// ---- Built-in defaults -----------------------------------------------------------------

enum class Kind { Bool, Int, QInt, Str };

// One row of kDefaults; `value` is 0 or 1 for Bool, the number for Int and QInt, and unused for
// Str.
struct Default {
  const wchar_t* name;
  Kind kind;
  uint64_t value;  // Str: every default is the empty text
};

// The documented defaults of the main key.
const Default kDefaults[] = {
    {L"enabled", Kind::Bool, 1},
    {L"create_button", Kind::Bool, 1},
    {L"accessible", Kind::Bool, 0},
    {L"show_application_1", Kind::Bool, 1},
    {L"show_application_2", Kind::Bool, 1},
    {L"show_application_4", Kind::Bool, 1},
    {L"show_search", Kind::Bool, 1},
    {L"use_search_level", Kind::Bool, 0},
    {L"search_ignore_4", Kind::Bool, 1},
    {L"show_search_popup", Kind::Bool, 1},
    {L"my_cookies", Kind::Bool, 1},
    {L"warning_unknown_0", Kind::Bool, 0},
    {L"warning_unknown_1", Kind::Bool, 0},
    {L"warning_unknown_2", Kind::Bool, 0},
    {L"warning_unknown_3", Kind::Bool, 0},
    {L"warning_unknown_4", Kind::Bool, 0},
    {L"warning_unknown_5", Kind::Bool, 0},
    {L"search_type", Kind::Int, 0},
    {L"search_level", Kind::Int, 60},
    {L"warning_type_0", Kind::Int, 1},
    {L"warning_type_1", Kind::Int, 1},
    {L"warning_type_2", Kind::Int, 1},
    {L"warning_type_3", Kind::Int, 0},
    {L"warning_type_4", Kind::Int, 0},
    {L"warning_type_5", Kind::Int, 0},
    {L"warning_level_0", Kind::Int, 39},
    {L"warning_level_1", Kind::Int, 39},
    {L"warning_level_2", Kind::Int, 39},
    {L"warning_level_3", Kind::Int, 0},
    {L"warning_level_4", Kind::Int, 0},
    {L"warning_level_5", Kind::Int, 0},
    {L"warning_confidence", Kind::Int, 10},
    {L"warning_confidence_block", Kind::Int, 10},
    {L"update_version", Kind::Int, 0},
    {L"last_version", Kind::Int, 0},
    {L"language", Kind::Int, 65535},
    {L"popup_show_delay", Kind::Int, 200},
    {L"popup_hide_delay", Kind::Int, 1000},
    {L"my_cookies_updated", Kind::QInt, 0},
    {L"update_checked", Kind::QInt, 0},
    {L"extension_id", Kind::Str, 0},
    {L"trace", Kind::Str, 0},
    {L"witness_id", Kind::Str, 0},
    {L"witness_key", Kind::Str, 0},
    {L"last_message", Kind::Str, 0},
    {L"update_url", Kind::Str, 0},
    {L"status_level", Kind::Str, 0},
};

// Reads `name` as `kind`; the output starts far from any default, so a read that succeeds
// without writing it shows.
bool Read(CZUVPrefs& prefs, const wchar_t* name, Kind kind, uint64_t& number, std::wstring& text) {
  // Sentinels: a read that returns true without writing its output leaves these, and they match no
  // default in kDefaults.
  number = 0xDEADBEEF;
  text = L"junk";
  bool ok = false;
  switch (kind) {
    case Kind::Bool: {
      // The sentinel is odd, so b starts false; a Bool default of 0 could still pass without a
      // write, which is why EveryDefaultOfTheMainKey reads Bools separately from both starting
      // values.
      bool b = number % 2 == 0;
      ok = prefs.GetBool(name, b);
      // Normalises to 0 or 1 so callers compare it with the table's value and with expected
      // numbers, e.g. a stored DWORD 7 read as Bool comes back as 1.
      number = b ? 1 : 0;
      break;
    }
    case Kind::Int: {
      uint32_t i = 0xDEADBEEF;
      ok = prefs.GetInt(name, i);
      number = i;
      break;
    }
    case Kind::QInt:
      ok = prefs.GetQInt(name, number);
      break;
    case Kind::Str:
      ok = prefs.GetStr(name, text);
      break;
  }
  return ok;
}

TEST_F(PrefsTest, EveryDefaultOfTheMainKey) {
  for (const Default& d : kDefaults) {
    SCOPED_TRACE(zp::WideToUtf8(d.name));
    // Bools are read twice, starting from each value, so a default that is never written
    // cannot pass by chance.
    for (bool start : {false, true}) {
      // A new object for each read, so no read can rely on state left by the previous one.
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      uint64_t number = 0;
      std::wstring text;
      if (d.kind == Kind::Bool) {
        bool b = start;
        ASSERT_TRUE(prefs.GetBool(d.name, b));
        EXPECT_EQ(b, d.value != 0);
        // Bools skip Read because Read always starts b at false; here b starts at `start`.
        continue;
      }
      ASSERT_TRUE(Read(prefs, d.name, d.kind, number, text));
      if (d.kind == Kind::Str) {
        EXPECT_EQ(text, L"");
      } else {
        EXPECT_EQ(number, d.value);
      }
    }
  }
  // All the reads above succeeded, yet the key still has no values: defaults are answered, never
  // written back.
  EXPECT_TRUE(HasNoValues(ZUV_KEY_MAIN)) << "defaults are never written";
}

TEST_F(PrefsTest, DefaultsApplyToTheMainKeyOnly) {
  // Besides the other keys, this list holds the main path in lower case and the main path with a
  // trailing backslash; neither spelling gets defaults, so the match is exact.
  for (const wchar_t* path :
       {ZUV_KEY_SEARCH, ZUV_KEY_PENDING, ZUV_KEY_SHARED, ZUV_KEY_HELPER, L"Software\\Kestrova",
        L"software\\kestrova\\zuv", ZUV_KEY_MAIN L"\\"}) {
    SCOPED_TRACE(zp::WideToUtf8(path));
    CZUVPrefs prefs(path);
    for (const Default& d : kDefaults) {
      // Left uninitialised on purpose: Read overwrites both before any use.
      uint64_t number;
      std::wstring text;
      EXPECT_FALSE(Read(prefs, d.name, d.kind, number, text)) << zp::WideToUtf8(d.name);
    }
  }
}

// Each row names a default under the wrong kind, in other letter case, past the end of a numbered
// series, or not at all. For example, "enabled" is a Bool default, so reading it as Int finds
// nothing.
TEST_F(PrefsTest, DefaultsComeOnlyFromTheTableOfTheReadType) {
  struct Row {
    const wchar_t* name;
    Kind kind;
  } rows[] = {
      {L"enabled", Kind::Int},
      {L"enabled", Kind::Str},
      {L"search_level", Kind::Bool},
      {L"search_level", Kind::QInt},
      {L"update_checked", Kind::Int},
      {L"trace", Kind::Bool},
      {L"Enabled", Kind::Bool},
      {L"SEARCH_LEVEL", Kind::Int},
      {L"show_application_3", Kind::Bool},
      {L"warning_level_6", Kind::Int},
      {L"unknown", Kind::Str},
      {L"", Kind::Str},
  };
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  for (const Row& row : rows) {
    uint64_t number;
    std::wstring text;
    EXPECT_FALSE(Read(prefs, row.name, row.kind, number, text)) << zp::WideToUtf8(row.name);
    // A miss with no default reports ERROR_FILE_NOT_FOUND, unlike a stored value of the wrong
    // type, which reports ERROR_INVALID_DATA.
    EXPECT_EQ(prefs.LastReadError(), zp::ERROR_FILE_NOT_FOUND) << "no value, no default";
    if (row.kind == Kind::Str) {
      // Read set text to "junk" first, so an empty result shows GetStr cleared it on failure.
      EXPECT_EQ(text, L"") << "a failed GetStr empties its output";
    }
  }
}

TEST_F(PrefsTest, FreshProfileSpecifics) {
  CZUVPrefs main(ZUV_KEY_MAIN);
  uint32_t level = 0;
  EXPECT_TRUE(main.GetInt(L"search_level", level));
  EXPECT_EQ(level, 60u);
  std::wstring trace = L"junk";
  EXPECT_TRUE(main.GetStr(L"trace", trace));
  EXPECT_EQ(trace, L"");
  CZUVPrefs search(ZUV_KEY_SEARCH);
  // The same name on the search key has no default.
  EXPECT_FALSE(search.GetInt(L"search_level", level));
  EXPECT_TRUE(HasNoValues(ZUV_KEY_MAIN));
}

// ---- Typed reads and writes ------------------------------------------------------------

struct WrongTypeCase {
  const char* what;
  const wchar_t* name;
  zp::RegValue stored;
  Kind read;
  // Expected result of the read; number and text are checked only when it is true.
  bool ok;
  uint64_t number;
  std::wstring text;
};
// gtest calls this to print a parameter in failure output, so only the case label appears instead
// of the raw struct bytes.
void PrintTo(const WrongTypeCase& c, std::ostream* os) { *os << c.what; }

class PrefsWrongTypeTest : public PrefsTest, public ::testing::WithParamInterface<WrongTypeCase> {};

// A stored value of another type makes the read fail with ERROR_INVALID_DATA even when the name
// has a default; e.g. "search_level" stored as REG_SZ "60" does not fall back to the default 60.
TEST_P(PrefsWrongTypeTest, StoredTypeDecidesWithoutFallingBack) {
  const WrongTypeCase& c = GetParam();
  Store(ZUV_KEY_MAIN, c.name, c.stored);
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint64_t number;
  std::wstring text;
  EXPECT_EQ(Read(prefs, c.name, c.read, number, text), c.ok);
  EXPECT_EQ(prefs.LastReadError(), c.ok ? zp::ERROR_SUCCESS : zp::ERROR_INVALID_DATA);
  // Outputs after a failed read are not part of the contract.
  if (!c.ok) return;
  if (c.read == Kind::Str) {
    EXPECT_EQ(text, c.text);
  } else {
    EXPECT_EQ(number, c.number);
  }
}

// The last three cases succeed: REG_EXPAND_SZ comes back with its %TEMP% text unexpanded, and a
// Bool is true for any nonzero DWORD (7 becomes 1) and false for 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefsWrongTypeTest,
    ::testing::Values(
        WrongTypeCase{"dword_read_as_string", L"trace", Value(zp::REG_DWORD, 5), Kind::Str, false},
        WrongTypeCase{"string_read_as_int", L"search_level", Value(zp::REG_SZ, 0, L"60"), Kind::Int,
                      false},
        WrongTypeCase{"qword_read_as_bool", L"enabled", Value(zp::REG_QWORD, 1), Kind::Bool, false},
        WrongTypeCase{"dword_read_as_qint", L"update_checked", Value(zp::REG_DWORD, 1), Kind::QInt,
                      false},
        WrongTypeCase{"binary_read_as_int", L"language", Value(zp::REG_BINARY, 0), Kind::Int,
                      false},
        WrongTypeCase{"expand_sz_read_unexpanded", L"update_url",
                      Value(zp::REG_EXPAND_SZ, 0, L"%TEMP%\\u"), Kind::Str, true, 0, L"%TEMP%\\u"},
        WrongTypeCase{"any_nonzero_dword_is_true", L"accessible", Value(zp::REG_DWORD, 7),
                      Kind::Bool, true, 1},
        WrongTypeCase{"zero_dword_is_false", L"enabled", Value(zp::REG_DWORD, 0), Kind::Bool, true,
                      0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PrefsTest, WritesStoreTheDocumentedTypes) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    EXPECT_TRUE(prefs.SetBool(L"t", true));
    EXPECT_TRUE(prefs.SetBool(L"f", false));
    // All-ones values check that nothing is sign-extended or cut short on the way to the hive.
    EXPECT_TRUE(prefs.SetInt(L"i", 0xFFFFFFFFu));
    EXPECT_TRUE(prefs.SetQInt(L"q", 0xFFFFFFFFFFFFFFFFull));
    // A non-BMP character checks that the string round-trips whole, not just its first unit.
    EXPECT_TRUE(prefs.SetStr(L"s", L"caf\u00E9 \U0001F600"));
    EXPECT_TRUE(prefs.SetStr(L"empty", L""));
  }
  struct Row {
    const wchar_t* name;
    uint32_t type;
    uint64_t number;
    std::wstring text;
  } rows[] = {
      {L"t", zp::REG_DWORD, 1, L""},
      {L"f", zp::REG_DWORD, 0, L""},
      {L"i", zp::REG_DWORD, 0xFFFFFFFFu, L""},
      {L"q", zp::REG_QWORD, 0xFFFFFFFFFFFFFFFFull, L""},
      {L"s", zp::REG_SZ, 0, L"caf\u00E9 \U0001F600"},
      {L"empty", zp::REG_SZ, 0, L""},
  };
  for (const Row& row : rows) {
    zp::RegValue v = Raw(ZUV_KEY_MAIN, row.name);
    EXPECT_EQ(v.type, row.type) << zp::WideToUtf8(row.name);
    EXPECT_EQ(v.number, row.number) << zp::WideToUtf8(row.name);
    EXPECT_EQ(v.text, row.text) << zp::WideToUtf8(row.name);
  }
  // A second object reads the extreme QWORD and the string back through CZUVPrefs, not only
  // through Raw.
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint64_t q = 0;
  std::wstring s;
  EXPECT_TRUE(prefs.GetQInt(L"q", q));
  EXPECT_EQ(q, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(prefs.GetStr(L"s", s));
  EXPECT_EQ(s, L"caf\u00E9 \U0001F600");
}

TEST_F(PrefsTest, ClearRestoresTheDefault) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  bool enabled = true;
  ASSERT_TRUE(prefs.SetBool(L"enabled", false));
  ASSERT_TRUE(prefs.GetBool(L"enabled", enabled));
  EXPECT_FALSE(enabled);
  // Clear deletes the stored value; the next read of "enabled" finds no value and falls back to
  // the default true.
  EXPECT_TRUE(prefs.Clear(L"enabled"));
  ASSERT_TRUE(prefs.GetBool(L"enabled", enabled));
  EXPECT_TRUE(enabled);
  // A second Clear fails because the value is already gone.
  EXPECT_FALSE(prefs.Clear(L"enabled")) << "nothing left to delete";

  CZUVPrefs pending(ZUV_KEY_PENDING);
  uint32_t value = 0;
  ASSERT_TRUE(pending.SetInt(L"search_level", 5));
  EXPECT_TRUE(pending.Clear(L"search_level"));
  // On the pending key, clearing a value leaves nothing, since only the main key has defaults.
  EXPECT_FALSE(pending.GetInt(L"search_level", value)) << "no default away from the main key";
}

// The update check's one read of two integers answers as the two reads it stands for: stored
// values, defaults on the main key only, values of another type, names in other letter case.
TEST_F(PrefsTest, TwoIntegersReadTogetherAnswerAsTwoReads) {
  // Same three values on both keys, so the rows compare the main key, which has defaults, with the
  // search key, which has none.
  for (const wchar_t* path : {ZUV_KEY_MAIN, ZUV_KEY_SEARCH}) {
    Store(path, L"stored_q", Value(zp::REG_QWORD, 1234567890123u));
    Store(path, L"stored_i", Value(zp::REG_DWORD, 9));
    Store(path, L"text", Value(zp::REG_SZ, 0, L"9"));
  }
  struct Row {
    const wchar_t* qname;
    const wchar_t* name;
  } rows[] = {
      {L"stored_q", L"stored_i"},  {L"STORED_Q", L"Stored_I"},     {L"update_checked", L"last_version"},
      {L"stored_q", L"last_version"}, {L"update_checked", L"stored_i"}, {L"stored_i", L"stored_i"},
      {L"stored_q", L"stored_q"},  {L"text", L"stored_i"},         {L"stored_q", L"text"},
      {L"missing", L"stored_i"},   {L"stored_q", L"missing"},      {L"search_level", L"update_checked"},
  };
  for (const wchar_t* path : {ZUV_KEY_MAIN, ZUV_KEY_SEARCH}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(zp::WideToUtf8(std::wstring(path) + L": " + row.qname + L", " + row.name));
      CZUVPrefs prefs(path);
      // Different sentinels for the two outputs; each is compared only when its single read
      // succeeded.
      uint64_t q1 = 11, q2 = 11;
      uint32_t i1 = 22, i2 = 22;
      bool qRead = prefs.GetQInt(row.qname, q1);
      zp::ErrorCode qError = prefs.LastReadError();
      bool iRead = prefs.GetInt(row.name, i1);
      // Expected error: the int read's error if it failed, otherwise the QInt read's. For {"text",
      // "stored_i"} the QInt read of a REG_SZ fails and the int read succeeds, so
      // ERROR_INVALID_DATA is expected; for {"stored_q", "missing"} the int miss wins with
      // ERROR_FILE_NOT_FOUND.
      zp::ErrorCode error = iRead ? qError : prefs.LastReadError();
      EXPECT_EQ(prefs.GetQIntAndInt(row.qname, q2, row.name, i2), qRead && iRead);
      EXPECT_EQ(prefs.LastReadError(), error) << "the error of the last read that failed";
      if (qRead) {
        EXPECT_EQ(q2, q1);
      }
      if (iRead) {
        EXPECT_EQ(i2, i1);
      }
    }
  }
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint64_t checked = 0;
  uint32_t version = 0;
  ASSERT_TRUE(prefs.GetQIntAndInt(L"stored_q", checked, L"stored_i", version));
  EXPECT_EQ(checked, 1234567890123u);
  EXPECT_EQ(version, 9u);
  // Neither name is stored, so both come from the main key's defaults.
  ASSERT_TRUE(prefs.GetQIntAndInt(L"update_checked", checked, L"last_version", version));
  EXPECT_EQ(checked, 0u) << "the defaults";
  EXPECT_EQ(version, 0u);
}

// ---- Subkeys ---------------------------------------------------------------------------

TEST_F(PrefsTest, EnumeratingThreeSubkeysWrapsAround) {
  for (const wchar_t* name : {L"c.example", L"a.example", L"b.example"}) {
    // Constructing an object for a path is enough to create that key; each object is destroyed at
    // the end of its iteration.
    CZUVPrefs make(std::wstring(ZUV_KEY_PENDING L"\\") + name);
  }
  CZUVPrefs prefs(ZUV_KEY_PENDING);
  std::wstring name;
  std::vector<std::wstring> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(prefs.GetNext(name));
    seen.push_back(name);
  }
  // Created in the order c, a, b but listed a, b, c.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"a.example", L"b.example", L"c.example"}));
  // After the last subkey one call returns false, then the next call starts over at the first.
  EXPECT_FALSE(prefs.GetNext(name));
  ASSERT_TRUE(prefs.GetNext(name));
  EXPECT_EQ(name, L"a.example");

  CZUVPrefs fresh(ZUV_KEY_PENDING);
  ASSERT_TRUE(fresh.GetNext(name));
  EXPECT_EQ(name, L"a.example") << "a new object starts at the first subkey";

  CZUVPrefs empty(ZUV_KEY_SEARCH);
  // With no subkeys every call fails; there is nothing to wrap to.
  EXPECT_FALSE(empty.GetNext(name));
  EXPECT_FALSE(empty.GetNext(name));
}

TEST_F(PrefsTest, RemoveDeletesTheSubkeyWithEverythingBelow) {
  {
    // An inner key with a value, so the removal must be recursive to succeed.
    CZUVPrefs deep(ZUV_KEY_PENDING L"\\gone.example\\inner");
    ASSERT_TRUE(deep.SetInt(L"rating", 80));
    CZUVPrefs gone(ZUV_KEY_PENDING L"\\gone.example");
    ASSERT_TRUE(gone.SetStr(L"target", L"gone.example"));
    CZUVPrefs kept(ZUV_KEY_PENDING L"\\kept.example");
    ASSERT_TRUE(kept.SetInt(L"rating", 20));
  }
  {
    CZUVPrefs pending(ZUV_KEY_PENDING);
    EXPECT_TRUE(pending.Remove(L"gone.example"));
    // The subkey is already gone, so a second Remove fails.
    EXPECT_FALSE(pending.Remove(L"gone.example"));
    std::wstring name;
    ASSERT_TRUE(pending.GetNext(name));
    EXPECT_EQ(name, L"kept.example");
    EXPECT_FALSE(pending.GetNext(name));
  }
  // The inner key held "rating" = 80, so this passes only if Remove deleted it along with its
  // parent.
  EXPECT_TRUE(HasNoValues(ZUV_KEY_PENDING L"\\gone.example\\inner"));
  CZUVPrefs kept(ZUV_KEY_PENDING L"\\kept.example");
  uint32_t rating = 0;
  EXPECT_TRUE(kept.GetInt(L"rating", rating));
  EXPECT_EQ(rating, 20u);
}

// ---- What other processes wrote ---------------------------------------------------------

// The process keeps a path's mutex and its key's row between objects; what another process
// wrote in between (a value changed, the pending entry removed and written again) is still
// what the next object reads.
TEST_F(PrefsTest, NextObjectReadsWhatAnotherProcessWrote) {
  const std::wstring entry = ZUV_KEY_PENDING L"\\site.example";
  // Each temporary lives until the end of its statement, so its lock is released before the next
  // line.
  ASSERT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).SetInt(L"search_level", 10));
  ASSERT_TRUE(CZUVPrefs(entry).SetInt(L"rating", 10));
  // The lambda returns 1, 2 or 3 for the step that failed and 0 when all three succeeded, which
  // the test expects back.
  zuvtest::Child other([&] {
    if (!CZUVPrefs(ZUV_KEY_MAIN).SetInt(L"search_level", 20)) return 1;
    if (!CZUVPrefs(ZUV_KEY_PENDING).Remove(L"site.example")) return 2;
    return CZUVPrefs(entry).SetInt(L"rating", 20) ? 0 : 3;
  });
  ASSERT_EQ(other.Wait(), 0);
  uint32_t level = 0, rating = 0;
  EXPECT_TRUE(CZUVPrefs(ZUV_KEY_MAIN).GetInt(L"search_level", level));
  EXPECT_EQ(level, 20u);
  EXPECT_TRUE(CZUVPrefs(entry).GetInt(L"rating", rating));
  EXPECT_EQ(rating, 20u);
}

// ---- A key that cannot be opened -------------------------------------------------------

std::wstring g_reportedFunction;
// Keeps only the reporting function's name; both int arguments are ignored.
void RecordReport(const std::wstring& function, int, int) { g_reportedFunction = function; }

class PrefsOpenFailureTest : public zuvtest::TracedPrefsTest {
 protected:
  // Sets the sender back to nullptr after each test, because EveryOperationFailsWithoutDefaults
  // installs RecordReport, which writes a global.
  void TearDown() override { CZUVError::SetSender(nullptr); }
};

TEST_F(PrefsOpenFailureTest, EveryOperationFailsWithoutDefaults) {
  g_reportedFunction.clear();
  CZUVError::SetSender(RecordReport);
  // The hive open is made to fail with ERROR_ACCESS_DENIED, which the trace shows as "Create
  // failed with 5".
  zp::ArmFault(zp::FaultPoint::RegistryOpen, 0, 1, zp::ERROR_ACCESS_DENIED);
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  EXPECT_EQ(g_reportedFunction, L"CZUVPrefs::CZUVPrefs");

  bool b = false;
  uint32_t i = 0;
  uint64_t q = 0;
  std::wstring s;
  // Even names with defaults fail: without an open key, no default is given.
  EXPECT_FALSE(prefs.GetBool(L"enabled", b));
  EXPECT_FALSE(prefs.GetInt(L"search_level", i));
  EXPECT_FALSE(prefs.GetQInt(L"update_checked", q));
  EXPECT_FALSE(prefs.GetStr(L"trace", s));
  EXPECT_FALSE(prefs.SetBool(L"enabled", true));
  EXPECT_FALSE(prefs.SetInt(L"search_level", 1));
  EXPECT_FALSE(prefs.SetQInt(L"update_checked", 1));
  EXPECT_FALSE(prefs.SetStr(L"trace", L"x"));
  EXPECT_FALSE(prefs.Clear(L"trace"));
  EXPECT_FALSE(prefs.Remove(L"pending"));
  EXPECT_FALSE(prefs.GetNext(s));

  std::string trace = TraceText();
  EXPECT_NE(trace.find("CZUVPrefs::CZUVPrefs: Create failed with 5\n"), std::string::npos);
  // After the failed open, every operation traces 6, the same code the wait-fault cases trace for
  // ERROR_INVALID_HANDLE.
  for (const char* line : {"CZUVPrefs::GetBool: QueryDWORDValue failed with 6\n",
                           "CZUVPrefs::GetInt: QueryDWORDValue failed with 6\n",
                           "CZUVPrefs::GetQInt: QueryQWORDValue failed with 6\n",
                           "CZUVPrefs::GetStr: QueryStringValue failed with 6\n",
                           "CZUVPrefs::SetBool: SetDWORDValue failed with 6\n",
                           "CZUVPrefs::SetInt: SetDWORDValue failed with 6\n",
                           "CZUVPrefs::SetQInt: SetQWORDValue failed with 6\n",
                           "CZUVPrefs::SetStr: SetStringValue failed with 6\n",
                           "CZUVPrefs::Clear: DeleteValue failed with 6\n",
                           "CZUVPrefs::Remove: RecurseDeleteKey failed with 6\n",
                           "CZUVPrefs::GetNext: EnumKey failed with 6\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
}

// ---- Trace -----------------------------------------------------------------------------

class PrefsTraceTest : public zuvtest::TracedPrefsTest {};

// The whole trace in order: one entry line per call, plus failure lines for wrong types (13) and
// misses (2). On the main key, missing names add no failure line, even "no_such_setting", which
// has no default; the same miss on the search key does.
TEST_F(PrefsTraceTest, EveryOperationTracesItsEntryAndItsFailures) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    bool b;
    uint32_t i;
    uint64_t q;
    std::wstring s;
    prefs.GetBool(L"enabled", b);
    prefs.GetInt(L"search_level", i);
    prefs.GetQInt(L"update_checked", q);
    prefs.GetStr(L"trace", s);
    prefs.GetInt(L"no_such_setting", i);
    prefs.SetBool(L"b", true);
    prefs.SetBool(L"b", false);
    prefs.SetInt(L"i", 0xFFFFFFFFu);
    prefs.SetQInt(L"q", 0xFFFFFFFFFFFFFFFFull);
    prefs.SetStr(L"s", L"v\u00E9");
    prefs.GetInt(L"s", i);
    prefs.GetStr(L"b", s);
    prefs.GetBool(L"q", b);
    prefs.GetQInt(L"i", q);
    prefs.Clear(L"s");
    prefs.Clear(L"s");
    prefs.Remove(L"none");
    prefs.GetNext(s);
  }
  {
    CZUVPrefs search(ZUV_KEY_SEARCH);
    uint32_t i;
    search.GetInt(L"search_level", i);
  }
  // Numbers appear in unsigned decimal, so 0xFFFFFFFF is traced as 4294967295, and the string
  // value as UTF-8 bytes.
  std::vector<std::string> expected = {
      "CZUVPrefs::CZUVPrefs(\"Software\\Kestrova\\ZUV\")",
      "CZUVPrefs::GetBool(\"enabled\")",
      "CZUVPrefs::GetInt(\"search_level\")",
      "CZUVPrefs::GetQInt(\"update_checked\")",
      "CZUVPrefs::GetStr(\"trace\")",
      "CZUVPrefs::GetInt(\"no_such_setting\")",
      "CZUVPrefs::SetBool(\"b\", 1)",
      "CZUVPrefs::SetBool(\"b\", 0)",
      "CZUVPrefs::SetInt(\"i\", 4294967295)",
      "CZUVPrefs::SetQInt(\"q\", 18446744073709551615)",
      "CZUVPrefs::SetStr(\"s\", \"v\xC3\xA9\")",
      "CZUVPrefs::GetInt(\"s\")",
      "CZUVPrefs::GetInt: QueryDWORDValue failed with 13",
      "CZUVPrefs::GetStr(\"b\")",
      "CZUVPrefs::GetStr: QueryStringValue failed with 13",
      "CZUVPrefs::GetBool(\"q\")",
      "CZUVPrefs::GetBool: QueryDWORDValue failed with 13",
      "CZUVPrefs::GetQInt(\"i\")",
      "CZUVPrefs::GetQInt: QueryQWORDValue failed with 13",
      "CZUVPrefs::Clear(\"s\")",
      "CZUVPrefs::Clear(\"s\")",
      "CZUVPrefs::Clear: DeleteValue failed with 2",
      "CZUVPrefs::Remove(\"none\")",
      "CZUVPrefs::Remove: RecurseDeleteKey failed with 2",
      "CZUVPrefs::GetNext(0)",
      "CZUVPrefs::~CZUVPrefs()",
      "CZUVPrefs::CZUVPrefs(\"Software\\Kestrova\\ZUV\\search\")",
      "CZUVPrefs::GetInt(\"search_level\")",
      "CZUVPrefs::GetInt: QueryDWORDValue failed with 2",
      "CZUVPrefs::~CZUVPrefs()",
  };
  EXPECT_EQ(Messages(), expected);
}

TEST_F(PrefsTraceTest, EnumerationTracesItsIndex) {
  { CZUVPrefs make(ZUV_KEY_PENDING L"\\only"); }
  {
    CZUVPrefs prefs(ZUV_KEY_PENDING);
    std::wstring name;
    // With one subkey, the three calls use index 0 (finds it), index 1 (end) and index 0 again.
    prefs.GetNext(name);
    prefs.GetNext(name);
    prefs.GetNext(name);
  }
  std::string trace = TraceText();
  size_t first = trace.find("CZUVPrefs::GetNext(0)\n");
  size_t second = trace.find("CZUVPrefs::GetNext(1)\n");
  // Searching from first + 1 skips the first occurrence, so this finds the index-0 line of the
  // third call.
  size_t third = trace.find("CZUVPrefs::GetNext(0)\n", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(third, std::string::npos) << "the index starts over after the last subkey";
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(trace.find("EnumKey failed"), std::string::npos) << "the end is not a failure";
}

TEST_F(PrefsTraceTest, WitnessKeyNeverReachesTheTrace) {
  // Test value only; the test needs it as a whole to be absent from the trace.
  const std::wstring secret = L"c2MlaeW8MWylfX6ct1Sii8D8";
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetStr(L"witness_key", secret));
    ASSERT_TRUE(prefs.SetStr(L"witness_id", L"visible-id"));
    std::wstring read;
    ASSERT_TRUE(prefs.GetStr(L"witness_key", read));
    EXPECT_EQ(read, secret) << "the value itself is stored";
  }
  std::string trace = TraceText();
  // The witness_key value is traced as an empty string, while witness_id below is traced in full.
  EXPECT_NE(trace.find("CZUVPrefs::SetStr(\"witness_key\", \"\")\n"), std::string::npos);
  EXPECT_NE(trace.find("CZUVPrefs::SetStr(\"witness_id\", \"visible-id\")\n"), std::string::npos);
  // The secret's UTF-8 form appears nowhere in the trace, not in SetStr's entry line and not from
  // the GetStr above.
  EXPECT_EQ(trace.find(zp::WideToUtf8(secret)), std::string::npos);
}

}  // namespace
