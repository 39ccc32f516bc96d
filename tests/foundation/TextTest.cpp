// Text utilities: code-page fallback of ZUVUCS2ToASCII, UTF-8 conversions and their byte
// form, textual SIDs, the string table and the clock.
#include <gmock/gmock.h>
#include <unistd.h>

#include <ctime>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Faults.h"
#include "tests/support/Tracing.h"

namespace zp = zuv::platform;

namespace {

using zuvtest::TracingTest;

// "é" and "€" tell the code pages apart: US-ASCII has neither, Windows-1252 both (0xE9,
// 0x80), ISO 8859-1 only "é"; U+0080 exists only in ISO 8859-1.
constexpr wchar_t kMixed[] = L"caf\u00e9 \u20ac \u0080";

// Checks the text helpers by their exact results. ZUVUCS2ToASCII tries code pages 20127, 1252 and
// 28591 in that order, and faults armed at the code-page conversion point force each fallback and
// the trace lines it writes. UTF-8 conversion, the one-byte-per-character encoding and unescaping
// are compared byte for byte or by round trip. SIDs are formatted from their parts, and
// string-table ids and the millisecond clock are checked against known values. Output parameters
// are seeded with "stale" or "unchanged", so each check also proves that the call overwrites or
// clears them.
std::string Ascii(std::wstring_view text) {
  std::string bytes = "stale";
  EXPECT_TRUE(ZUVUCS2ToASCII(text, bytes));
  return bytes;
}

TEST(UCS2ToASCII, UsesUSASCIIWhenItConverts) {
  EXPECT_EQ(Ascii(L"plain text"), "plain text");
  // With no fault armed, 20127 converts the whole text and turns each of the three non-ASCII
  // characters into "?", so the later code pages are never tried.
  EXPECT_EQ(Ascii(kMixed), "caf? ? ?");
}

TEST(UCS2ToASCII, EmptyTextYieldsNone) {
  std::string bytes = "stale";
  // Empty input reports failure rather than an empty success, and the output is still cleared.
  EXPECT_FALSE(ZUVUCS2ToASCII(L"", bytes));
  EXPECT_TRUE(bytes.empty());
}

struct CodePageCase {
  uint32_t failing;    // code pages made to fail, in order (0 = every one)
  // The number of conversions that fail in a row; with `failing` at 0 the count runs across code
  // pages, so 2 fails 20127 and then 1252.
  uint32_t failCount;
  bool ok;
  std::string expected;
};

TEST(UCS2ToASCII, FallsBackInCodePageOrder) {
  // Row one: 1252 maps é to 0xE9 and € to 0x80 but has no U+0080, which becomes "?". Row three:
  // 28591 keeps é and U+0080 as 0xE9 and 0x80 and turns € into "?".
  const CodePageCase cases[] = {
      {zp::CP_USASCII, 1, true, "caf\xe9 \x80 ?"},  // 1252
      {zp::CP_WINDOWS1252, 1, true, "caf? ? ?"},    // 1252 never asked while 20127 works
      {0, 2, true, "caf\xe9 ? \x80"},               // 20127 and 1252 fail: 28591
      {0, 3, false, ""},                            // all three fail
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing " << c.failing << " x" << c.failCount);
    // In the second row 1252 is never asked, so its fault would stay pending into the next row
    // without the DisarmFaults at the end of the loop.
    zp::ArmFault(zp::FaultPoint::CodePage, 0, c.failCount, zp::ERROR_INVALID_PARAMETER, c.failing);
    // Seeded so that the last row proves a total failure clears the output instead of leaving old
    // bytes.
    std::string bytes = "stale";
    EXPECT_EQ(ZUVUCS2ToASCII(kMixed, bytes), c.ok);
    EXPECT_EQ(bytes, c.expected);
    zp::DisarmFaults();
  }
}

TEST_F(TracingTest, UCS2ToASCIITracesEachFailingCodePage) {
  StartTracing();
  // Only 20127 fails, with ERROR_NO_UNICODE_TRANSLATION, which the trace line prints as 1113; 1252
  // then converts.
  zp::ArmFault(zp::FaultPoint::CodePage, 0, 1, zp::ERROR_NO_UNICODE_TRANSLATION, zp::CP_USASCII);
  EXPECT_EQ(Ascii(kMixed), "caf\xe9 \x80 ?");
  zp::ArmFault(zp::FaultPoint::CodePage, 0, 1, zp::ERROR_INVALID_PARAMETER, zp::CP_WINDOWS1252);
  EXPECT_EQ(Ascii(kMixed), "caf? ? ?");
  std::string text = TraceText();
  EXPECT_THAT(text, testing::HasSubstr(
                        ": ZUVUCS2ToASCII: WideCharToMultiByte failed for code page 20127 with 1113\n"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("code page 1252")));
}

TEST_F(TracingTest, UCS2ToASCIITracesUntilLatin1Converts) {
  StartTracing();
  // Every conversion fails three times in a row: 20127, then the UTF-8 conversion of its
  // trace line (the line is dropped), then 1252; 1252's line and 28591 convert again.
  zp::ArmFault(zp::FaultPoint::CodePage, 0, 3, zp::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Ascii(kMixed), "caf\xe9 ? \x80");
  std::string text = TraceText();
  EXPECT_THAT(text, testing::HasSubstr(
                        ": ZUVUCS2ToASCII: WideCharToMultiByte failed for code page 1252 with 87\n"));
  // 20127's failure has no line because converting that line to UTF-8 was the second failed call;
  // 28591 succeeded, so it has none either.
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("code page 20127")));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("code page 28591")));
}

TEST(UCS2ToUTF8, ConvertsEveryPlane) {
  std::string bytes;
  // U+1D11E lies outside the basic plane and must come out as the single four-byte sequence F0 9D
  // 84 9E.
  ASSERT_TRUE(ZUVUCS2ToUTF8(L"a\u00e9\u20ac\U0001D11E", bytes));
  EXPECT_EQ(bytes, "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e");
  EXPECT_FALSE(ZUVUCS2ToUTF8(L"", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(EncodeUTF8, GivesOneCharacterPerByte) {
  std::wstring text = L"\u00e9\u0100";  // C3 A9, C4 80: a byte in the C1 range too
  // Each UTF-8 byte becomes one wchar_t holding that byte's value, so é (C3 A9) becomes two
  // characters.
  ASSERT_TRUE(ZUVEncodeUTF8(text));
  EXPECT_EQ(text, std::wstring(L"\u00c3\u00a9\u00c4\u0080"));
}

TEST(EncodeUTF8, RoundTrips) {
  const std::wstring texts[] = {L"",
                                L"plain",
                                L"caf\u00e9",
                                L"\u0100\u0101 \u20ac \u2122",  // bytes 0x80..0x9F
                                L"\u65e5\u672c\u8a9e",
                                L"\U0001D11E \U0001F600"};
  for (const std::wstring& original : texts) {
    std::wstring text = original;
    ASSERT_TRUE(ZUVEncodeUTF8(text));
    for (wchar_t c : text) EXPECT_LE(static_cast<uint32_t>(c), 0xFFu);
    ASSERT_TRUE(ZUVDecodeUTF8(text));
    EXPECT_EQ(text, original);
  }
}

// The same bytes under both readings of a cut-off escape: only an escape cut off at the very
// end differs (the service client fails, the search rules keep it as text).
TEST(UnescapeBytes, CutOffEscapesFailOrStayAsText) {
  struct Case {
    const wchar_t* bytes;
    const wchar_t* plain;  // nullptr: fails when cut-off escapes fail
    const wchar_t* literal;
  };
  // In "%4g" the characters after "%" are not both hex and the text does not end there, so both
  // modes keep them; in "%%41" the first "%" stays as text and "%41" decodes to "A".
  const Case cases[] = {
      {L"a%20b", L"a b", L"a b"},
      {L"%41%4a%4A", L"AJJ", L"AJJ"},
      {L"%zz%", nullptr, L"%zz%"},
      {L"100%", nullptr, L"100%"},
      {L"http%3A%2F%2Fa.example%2F100%", nullptr, L"http://a.example/100%"},
      {L"abc%4", nullptr, L"abc%4"},
      {L"%", nullptr, L"%"},
      {L"%4g", L"%4g", L"%4g"},
      {L"%%41", L"%A", L"%A"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    std::wstring plain = L"unchanged";
    // Fail mode returns false only for an escape cut off at the end, and its output is checked
    // only when it succeeds.
    EXPECT_EQ(ZUVUnescapeBytes(c.bytes, plain, ZUVCutEscape::Fail), c.plain != nullptr) << zp::WideToUtf8(c.bytes);
    if (c.plain) {
      EXPECT_EQ(plain, c.plain) << zp::WideToUtf8(c.bytes);
    }
    // Literal mode never fails here: a cut-off escape stays as its own characters, as in "100%"
    // and "abc%4".
    EXPECT_TRUE(ZUVUnescapeBytes(c.bytes, plain, ZUVCutEscape::Literal)) << zp::WideToUtf8(c.bytes);
    EXPECT_EQ(plain, c.literal) << zp::WideToUtf8(c.bytes);
  }
}

TEST(DecodeUTF8, UsesOnlyTheLowByteAndReplacesMalformedInput) {
  // Only the low byte of each character is read, so U+01C3 and U+02A9 act as the bytes C3 A9 and
  // decode to é.
  std::wstring text = L"\u01c3\u02a9";  // low bytes C3 A9
  ASSERT_TRUE(ZUVDecodeUTF8(text));
  EXPECT_EQ(text, L"\u00e9");
  text = L"a\u00ffb";
  ASSERT_TRUE(ZUVDecodeUTF8(text));
  // 0xFF never starts a UTF-8 sequence, so it becomes U+FFFD while its neighbours survive.
  EXPECT_EQ(text, L"a\ufffdb");
}

struct SidCase {
  uint8_t revision;
  std::array<uint8_t, 6> authority;
  std::vector<uint32_t> subs;
  bool ok;
  std::wstring expected;
};

TEST(TextualSid, Formats) {
  // The six authority bytes are read as one big-endian number. It is printed in decimal when the
  // top two bytes are zero (00 00 01 02 03 04 gives 16909060) and otherwise as 0x followed by
  // twelve hex digits. Only revision 1 is accepted, and fifteen sub-authorities pass while sixteen
  // fail.
  const SidCase cases[] = {
      {1, {0, 0, 0, 0, 0, 5}, {18}, true, L"S-1-5-18"},
      {1, {0, 0, 0, 0, 0, 5}, {21, 1004336348, 1177238915, 682003330, 512}, true,
       L"S-1-5-21-1004336348-1177238915-682003330-512"},
      {1, {0, 0, 0, 0, 0, 0}, {}, true, L"S-1-0"},
      {1, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {4294967295u}, true, L"S-1-4294967295-4294967295"},
      {1, {0, 0, 0x01, 0x02, 0x03, 0x04}, {1}, true, L"S-1-16909060-1"},
      {1, {0x01, 0, 0, 0, 0, 0x2A}, {7}, true, L"S-1-0x01000000002a-7"},
      {1, {0, 0xAB, 0xCD, 0, 0x10, 0xFF}, {}, true, L"S-1-0x00abcd0010ff"},
      {1, {0, 0, 0, 0, 0, 5}, std::vector<uint32_t>(15, 7), true,
       L"S-1-5-7-7-7-7-7-7-7-7-7-7-7-7-7-7-7"},
      {1, {0, 0, 0, 0, 0, 5}, std::vector<uint32_t>(16, 7), false, L""},
      {2, {0, 0, 0, 0, 0, 5}, {18}, false, L""},
  };
  for (const SidCase& c : cases) {
    zp::Sid sid;
    sid.revision = c.revision;
    std::copy(c.authority.begin(), c.authority.end(), sid.authority);
    sid.subAuthorities = c.subs;
    // Seeded so that the failing rows prove the text is cleared.
    std::wstring text = L"stale";
    EXPECT_EQ(GetTextualSid(sid, text), c.ok) << zp::WideToUtf8(c.expected);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(TextualSid, CurrentUserIsTheUnixUserForm) {
  std::wstring text;
  ASSERT_TRUE(ZUVGetCurrentUserTextualSid(text));
  // The current user is given as the process's Unix user id under the S-1-22-1 prefix.
  EXPECT_EQ(text, L"S-1-22-1-" + std::to_wstring(getuid()));
}

TEST(LoadString, FindsEntriesAndClearsTheTextOtherwise) {
  std::wstring text;
  ASSERT_TRUE(ZUVLoadString(text, 101));
  EXPECT_EQ(text, L"en-US");
  ASSERT_TRUE(ZUVLoadString(text, 120));
  EXPECT_EQ(text, L"Excellent");
  // Id 0, an id just below a known one and a far-out id all miss; each miss returns false and
  // empties the text.
  for (uint32_t missing : {0u, 100u, 99999u}) {
    text = L"stale";
    EXPECT_FALSE(ZUVLoadString(text, missing)) << missing;
    EXPECT_TRUE(text.empty());
  }
}

TEST(GetTime, CountsMillisecondsSince1601) {
  constexpr uint64_t kUnixEpochMs = 11644473600000ull;  // 1601-01-01 to 1970-01-01
  // std::time has one-second resolution, so this reference can lag by up to a second; the 5000 ms
  // tolerance covers that and scheduling delays.
  uint64_t now = static_cast<uint64_t>(std::time(nullptr)) * 1000 + kUnixEpochMs;
  uint64_t time = ZUVGetTime();
  EXPECT_LT(time > now ? time - now : now - time, 5000u);
}

}  // namespace
