// Code-page conversions: UTF-8 both ways, malformed input, the Windows-1252 upper control
// range, unmappable characters and name folding.
#include <ostream>
#include <string>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Text.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;

namespace {

// ---- UTF-8 -----------------------------------------------------------------------------

struct Utf8Case {
  std::wstring wide;
  std::string bytes;
};
// Lets gtest name a failing case by its bytes in hex, since the wide text may hold characters a
// terminal can't show; for example the bytes of U+00E9 print as "bytes C3 A9", taken from
// kHex[0xC3 >> 4] and kHex[0xC3 & 15].
void PrintTo(const Utf8Case& c, std::ostream* os) {
  static const char kHex[] = "0123456789ABCDEF";
  *os << "bytes";
  // Iterating as unsigned char keeps bytes of 0x80 and above from turning negative, so both nibble
  // indexes stay within 0..15.
  for (unsigned char b : c.bytes) *os << ' ' << kHex[b >> 4] << kHex[b & 15];
}

class Utf8RoundTripTest : public ::testing::TestWithParam<Utf8Case> {};

// Each case runs through both convenience functions and both code-page entry points, so all four
// must agree on the same bytes and the same text.
TEST_P(Utf8RoundTripTest, EncodesAndDecodesBack) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(zp::WideToUtf8(c.wide), c.bytes);
  EXPECT_EQ(zp::Utf8ToWide(c.bytes), c.wide);
  std::string bytes;
  std::wstring wide;
  // Seeded with a failure code so the check after the call proves WideToCodePage writes
  // ERROR_SUCCESS itself rather than leaving the variable untouched.
  zp::ErrorCode error = zp::ERROR_INVALID_PARAMETER;
  ASSERT_TRUE(zp::WideToCodePage(zp::CP_UTF8, 0, c.wide, bytes, error));
  EXPECT_EQ(error, zp::ERROR_SUCCESS);
  EXPECT_EQ(bytes, c.bytes);
  ASSERT_TRUE(zp::CodePageToWide(zp::CP_UTF8, c.bytes, wide, error));
  EXPECT_EQ(wide, c.wide);
}

// The cases sit where the UTF-8 length changes: U+007F/U+0080 go from one to two bytes,
// U+07FF/U+0800 from two to three, U+FFFF/U+10000 from three to four, with U+D7FF and U+E000
// either side of the surrogate range and U+10FFFF as the last code point. The NUL case is built
// from a length so the embedded zero is kept, and literals such as "a\xF0\x9F\x98\x80" "b" are
// split so the letter after an escape isn't read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8RoundTripTest,
    ::testing::Values(
        Utf8Case{L"", ""}, Utf8Case{L"plain ascii", "plain ascii"},
        Utf8Case{std::wstring(1, L'\0') + L"x", std::string(1, '\0') + "x"},
        Utf8Case{L"\u007F\u0080", "\x7F\xC2\x80"}, Utf8Case{L"caf\u00E9", "caf\xC3\xA9"},
        Utf8Case{L"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"}, Utf8Case{L"\u20AC", "\xE2\x82\xAC"},
        Utf8Case{L"\uD7FF\uE000\uFFFD\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
        Utf8Case{L"\U00010000", "\xF0\x90\x80\x80"},
        Utf8Case{L"\U0001D11E clef", "\xF0\x9D\x84\x9E clef"},
        Utf8Case{L"a\U0001F600b",
                 "a\xF0\x9F\x98\x80"
                 "b"},
        Utf8Case{L"\U0010FFFF", "\xF4\x8F\xBF\xBF"}));

// what names the generated test; bytes is the ill-formed input and wide the text it must decode
// to.
struct MalformedCase {
  const char* what;
  std::string bytes;
  std::wstring wide;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

class Utf8MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Decoding bad input still returns true. For "\xE0\x80\xAF", E0 may only be followed by A0..BF, so
// E0 stands alone and each of the two continuation bytes becomes its own U+FFFD, three in all; in
// "\xF0\x9F\x98\xC3\xA9" the first three bytes are a valid prefix cut short, giving one U+FFFD,
// and C3 A9 then decodes to U+00E9.
TEST_P(Utf8MalformedTest, DecodesToReplacementCharacters) {
  const MalformedCase& c = GetParam();
  EXPECT_EQ(zp::Utf8ToWide(c.bytes), c.wide);
  std::wstring wide;
  zp::ErrorCode error;
  EXPECT_TRUE(zp::CodePageToWide(zp::CP_UTF8, c.bytes, wide, error));
  EXPECT_EQ(wide, c.wide);
}

// One U+FFFD per maximal ill-formed subsequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8MalformedTest,
    ::testing::Values(
        MalformedCase{"lone_continuation", "\x80", L"\uFFFD"},
        MalformedCase{"continuations",
                      "a\x80\xBF"
                      "b",
                      L"a\uFFFD\uFFFDb"},
        MalformedCase{"invalid_byte",
                      "a\xFF"
                      "b",
                      L"a\uFFFDb"},
        MalformedCase{"overlong_two", "\xC0\xAF", L"\uFFFD\uFFFD"},
        MalformedCase{"overlong_three", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        MalformedCase{"overlong_four", "\xF0\x8F\xBF\xBF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        MalformedCase{"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        MalformedCase{"beyond_10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        MalformedCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        MalformedCase{"truncated_at_end", "ok\xE2\x82", L"ok\uFFFD"},
        MalformedCase{"truncated_then_ascii",
                      "\xE2\x82"
                      "A",
                      L"\uFFFDA"},
        MalformedCase{"truncated_four_then_valid", "\xF0\x9F\x98\xC3\xA9", L"\uFFFD\u00E9"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Utf8EncodeTest, TextThatIsNotUnicodeBecomesReplacement) {
  // EF BF BD is U+FFFD in UTF-8; a lone high surrogate, a lone low surrogate followed by valid
  // text, and a value past U+10FFFF each become one copy of it while the following x still
  // encodes.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(zp::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), replacement);
  EXPECT_EQ(zp::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDFFF)) + L"x"),
            replacement + "x");
  EXPECT_EQ(zp::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), replacement);
}

// ---- Single-byte code pages ------------------------------------------------------------

// Windows-1252 bytes 0x80..0x9F as the code page defines them; the five bytes it leaves
// undefined stand for the C1 control of the same number.
constexpr wchar_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Every byte 0x80..0x9F must decode to the table entry at index byte - 0x80 and encode back to the
// same byte with flags 0, so the mapping has to be one-to-one across the range, the five undefined
// bytes included.
TEST(Windows1252Test, UpperControlRangeBothWays) {
  for (int i = 0; i < 32; ++i) {
    // The trace shows the failing byte in decimal, 128 to 159.
    SCOPED_TRACE(0x80 + i);
    std::string byte(1, static_cast<char>(0x80 + i));
    std::wstring wide;
    std::string back;
    zp::ErrorCode error;
    ASSERT_TRUE(zp::CodePageToWide(zp::CP_WINDOWS1252, byte, wide, error));
    EXPECT_EQ(wide, std::wstring(1, kWindows1252High[i]));
    ASSERT_TRUE(zp::WideToCodePage(zp::CP_WINDOWS1252, 0, wide, back, error));
    EXPECT_EQ(back, byte);
  }
}

// Byte b must decode to the wide character of the same value for each of the 224 bytes outside
// 0x80..0x9F, that range being covered by the test above.
TEST(Windows1252Test, Latin1RangeIsIdentity) {
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b < 0xA0) continue;
    std::wstring wide;
    zp::ErrorCode error;
    ASSERT_TRUE(
        zp::CodePageToWide(zp::CP_WINDOWS1252, std::string(1, static_cast<char>(b)), wide, error));
    EXPECT_EQ(wide, std::wstring(1, static_cast<wchar_t>(b))) << b;
  }
}

// codePage selects the target; wide is the input and bytes the exact expected output, with '?' for
// each character the page cannot hold.
struct EncodeCase {
  const char* what;
  uint32_t codePage;
  std::wstring wide;
  std::string bytes;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.what; }

class SingleByteEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SingleByteEncodeTest, UnmappableBecomesQuestionMark) {
  const EncodeCase& c = GetParam();
  std::string bytes;
  zp::ErrorCode error = zp::ERROR_INVALID_PARAMETER;
  // WC_NO_BEST_FIT_CHARS makes a character without an exact byte become '?' instead of a
  // look-alike, and the call still succeeds with ERROR_SUCCESS.
  ASSERT_TRUE(zp::WideToCodePage(c.codePage, zp::WC_NO_BEST_FIT_CHARS, c.wide, bytes, error));
  EXPECT_EQ(error, zp::ERROR_SUCCESS);
  EXPECT_EQ(bytes, c.bytes);
}

// In cp1252_astral the single code point above U+FFFF yields one '?'. In cp1252_c1_undefined
// U+0081 keeps byte 0x81, one of the five undefined bytes, while U+0085 becomes '?' because
// Windows-1252 gives byte 0x85 to another character; Latin-1 maps U+0085 straight to 0x85 but has
// no byte for U+20AC.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleByteEncodeTest,
    ::testing::Values(
        EncodeCase{"cp1252_euro", zp::CP_WINDOWS1252, L"5\u20AC", "5\x80"},
        EncodeCase{"cp1252_latin1", zp::CP_WINDOWS1252, L"\u00E9\u00FF\u00A0", "\xE9\xFF\xA0"},
        EncodeCase{"cp1252_no_best_fit", zp::CP_WINDOWS1252, L"\u0100\u0131\u2212", "???"},
        EncodeCase{"cp1252_astral", zp::CP_WINDOWS1252, L"a\U0001F600", "a?"},
        EncodeCase{"cp1252_c1_undefined", zp::CP_WINDOWS1252, L"\u0081\u0085", "\x81?"},
        EncodeCase{"latin1_euro", zp::CP_LATIN1, L"\u20AC\u00FF\u0085", "?\xFF\x85"},
        EncodeCase{"ascii", zp::CP_USASCII, L"ok \u00E9\u20AC", "ok ??"}),
    [](const auto& info) { return std::string(info.param.what); });

// The same four bytes read differently per code page; under US-ASCII each byte is masked to seven
// bits, so 0x80 becomes 0, 0xE9 becomes 0x69 'i' and 0xFF becomes 0x7F, and that expected string
// is built with an explicit length of 4 so its embedded NUL counts.
TEST(SingleByteDecodeTest, EachCodePageReadsHighBytesItsWay) {
  const std::string bytes = "A\x80\xE9\xFF";
  struct Row {
    uint32_t codePage;
    std::wstring wide;
  } rows[] = {
      {zp::CP_WINDOWS1252, L"A\u20AC\u00E9\u00FF"},
      {zp::CP_LATIN1, L"A\u0080\u00E9\u00FF"},
      {zp::CP_USASCII, std::wstring(L"A\0i\x7F", 4)},  // the high bit is dropped
  };
  for (const Row& row : rows) {
    std::wstring wide;
    zp::ErrorCode error;
    ASSERT_TRUE(zp::CodePageToWide(row.codePage, bytes, wide, error));
    EXPECT_EQ(wide, row.wide) << row.codePage;
  }
}

// ---- Refusals --------------------------------------------------------------------------

class CodePageFaultTest : public zuvtest::ProfileTest {};

// Outputs start as "stale" and error as ERROR_SUCCESS so the checks prove a refused call both
// empties its output and writes the error; code pages 932 and 0 are both refused here.
TEST_F(CodePageFaultTest, UnknownCodePageAndInjectedFailure) {
  std::string bytes = "stale";
  std::wstring wide = L"stale";
  zp::ErrorCode error = zp::ERROR_SUCCESS;
  EXPECT_FALSE(zp::WideToCodePage(932, 0, L"x", bytes, error));
  EXPECT_EQ(error, zp::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(zp::CodePageToWide(0, "x", wide, error));
  EXPECT_EQ(error, zp::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(wide, L"");

  // A fault for one code page leaves the others working.
  zp::ArmFault(zp::FaultPoint::CodePage, 0, 1, zp::ERROR_NO_UNICODE_TRANSLATION,
               zp::CP_WINDOWS1252);
  // The fault is tied to CP_WINDOWS1252, so this UTF-8 call still succeeds; the first Windows-1252
  // call then fails with the armed code and the next one succeeds, so the fault fires once.
  EXPECT_TRUE(zp::WideToCodePage(zp::CP_UTF8, 0, L"x", bytes, error));
  EXPECT_FALSE(zp::CodePageToWide(zp::CP_WINDOWS1252, "x", wide, error));
  EXPECT_EQ(error, zp::ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_TRUE(zp::CodePageToWide(zp::CP_WINDOWS1252, "x", wide, error));
  EXPECT_EQ(wide, L"x");
}

// ---- Letter case -----------------------------------------------------------------------

TEST(FoldCaseTest, AsciiAndLatin1LettersOnly) {
  // The rows show that folding pairs characters 0x20 apart only when both are ASCII or Latin-1
  // letters: 0xDE and 0xFE fold, 0xD7 and 0xF7 are just as far apart yet stay distinct, U+0100 and
  // U+0101 lie past 0xFF, strings of different length never match and two empty ones do.
  struct Row {
    std::wstring a, b;
    bool equal;
  } rows[] = {
      {L"Software", L"SOFTWARE", true},
      {L"\u00C9t\u00C9", L"\u00E9t\u00E9", true},
      {L"\u00DE", L"\u00FE", true},
      {L"\u00D7", L"\u00F7", false},  // multiplication and division signs are not letters
      {L"[", L"{", false},            // 0x5B and 0x7B are 32 apart but not letters
      {L"\u0100", L"\u0101", false},  // beyond Latin-1
      {L"abc", L"abcd", false},
      {L"", L"", true},
  };
  for (const Row& row : rows) {
    // The failure message prints the left string as UTF-8 so rows with non-ASCII letters stay
    // readable.
    EXPECT_EQ(zp::EqualsNoCase(row.a, row.b), row.equal) << zp::WideToUtf8(row.a);
  }
}

}  // namespace
