// What the rating window shows, rebuilt at every paint: the window's height from the blocks
// shown (rows, user lines, message, update notice), the words under the sliders with the
// "Your rating differs" rule, the indicator's place, the status line while ratings cannot
// be given, and the scorecard and comment addresses.
#include <string>

#include "foundation/ZUVText.h"
#include "platform/kernel/Text.h"
#include "tests/ui/RatingWindowFixture.h"

namespace {

using zuvtest::RatingWindowTest;
using zuvtest::SiteRatings;

// The string table's entry `id` (the service's addresses are the implementation's).
std::wstring String(uint32_t id) {
  // If the entry cannot be loaded, the expectation fails and reports the id, and the empty text is
  // returned so the test carries on and the comparison that uses it fails too.
  std::wstring text;
  EXPECT_TRUE(ZUVLoadString(text, id)) << id;
  return text;
}

// Builds a record whose six aspects all carry the same reputation and testimony, with a fixed
// confidence of 30. A testimony of -1 is what the "NotRated" word case uses for a row the user has
// not rated, and that row shows no word.
SiteRatings Rated(int32_t reputation, int32_t testimony) {
  SiteRatings r;
  for (int a = 0; a < 6; ++a) {
    r.reputation[a] = reputation;
    r.confidence[a] = 30;
    r.testimony[a] = testimony;
  }
  return r;
}

// Every line made here has the bar text "Activity" and the label "Level 4". `length` picks the bar
// picture, so 7 gives USER_BAR_7 in the test further down. An empty `notice` means the line
// carries none.
ZUVUserInfo User(const std::wstring& text, const std::wstring& notice = L"", int32_t length = 4) {
  ZUVUserInfo info;
  info.bar = L"Activity";
  info.length = length;
  info.label = L"Level 4";
  info.text = text;
  info.notice = notice;
  return info;
}

// ---- Heights: hidden top-level blocks give their height back ---------------------------------

struct HeightCase {
  const char* name;
  bool message;
  int users;       // user lines, each with a notice when `notices`
  bool notices;
  bool update;     // a newer version announced with an address
  bool privacy;    // "show_application_2"
  // The expected client height, which is also where the client rectangle must end after the paint.
  int32_t height;
  int32_t messageTop;  // the message block's top when shown
};
void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }

class WindowHeights : public RatingWindowTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(WindowHeights, FollowTheBlocksShown) {
  const HeightCase& c = GetParam();
  // Ratings are stored before Open, so the first paint already has a record. A testimony of -1
  // leaves every slider unrated, which keeps the word blocks out of the height sums.
  StoreRatings(Rated(70, -1));
  if (c.message) bar_.message = ZUVServerMessage{L"Scheduled maintenance tonight.", L"info", L"m1", L""};
  for (int i = 0; i < c.users; ++i) bar_.users.push_back(User(L"User " + std::to_wstring(i), c.notices ? L"Note" : L""));
  if (c.update) {
    // The update notice comes from the main preferences: a version number and an address. The
    // address must end up on block 44 whenever the notice is shown.
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetInt(L"update_version", 20090201));
    ASSERT_TRUE(prefs.SetStr(L"update_url", L"http://www.zuv.example/download/"));
  }
  SetPref(L"show_application_2", c.privacy);
  // Open comes after all state is set, because the window's content and height are worked out at
  // paint time.
  Open();
  // Heights add up from 376 for the bare window with the privacy row. Message gives 376 + 62 =
  // 438, TwoUsersAndUpdate gives 376 + 62 + 2 × (33 + 17) + 36 = 574, and NoPrivacyRow gives 438 −
  // 60 = 378.
  EXPECT_EQ(Height(), c.height);
  EXPECT_EQ(window_.clientRect().bottom, c.height) << "the paint used the new size";
  // A third user line hides an announced update notice. ThreeUsersHideTheUpdate therefore expects
  // 376 + 62 + 3 × 50 = 588, with no 36 for the update.
  EXPECT_EQ(Visible(16), c.update && c.users < 3) << "update notice";
  EXPECT_EQ(Visible(6), c.privacy);
  if (c.message) {
    // The message sits below the user lines, so its top moves with them. It is 376 with no lines,
    // 409 after one plain line (376 + 33), 476 after two lines with notices (376 + 2 × 50), and
    // 316 once the 60-pixel privacy row is gone.
    EXPECT_EQ(Rect(15).top, c.messageTop);
  }
  if (c.update && c.users < 3) {
    // When shown, the update notice is the lowest block and ends exactly at the window's height.
    EXPECT_EQ(Rect(16).bottom, c.height);
    EXPECT_EQ(window_.GetBlock(44)->address, L"http://www.zuv.example/download/");
  }
}

// 624 in full; user line 33, notice 17, message 62, update 36, an application row 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowHeights,
    ::testing::Values(HeightCase{"Bare", false, 0, false, false, true, 376, 0},
                      HeightCase{"Message", true, 0, false, false, true, 438, 376},
                      HeightCase{"MessageAndUpdate", true, 0, false, true, true, 474, 376},
                      HeightCase{"NoPrivacyRow", true, 0, false, false, false, 378, 316},
                      HeightCase{"OneUserLine", true, 1, false, false, true, 471, 409},
                      HeightCase{"OneUserLineWithNotice", true, 1, true, false, true, 488, 426},
                      HeightCase{"TwoUsersAndUpdate", true, 2, true, true, true, 574, 476},
                      HeightCase{"ThreeUsersHideTheUpdate", true, 3, true, true, true, 588, 526},
                      HeightCase{"EverythingButUpdate", false, 3, true, false, true, 526, 0}),
    [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// The first item has empty text, so the linked item moves up into the first slot (9) and the
// second slot (10) stays hidden. The linked item's text, bar, label, notice, bar picture and
// address all land on that first slot's blocks.
TEST_F(RatingWindowTest, AUserItemWithoutTextTakesNoSlotAndItsFieldsFillTheSlot) {
  StoreRatings(Rated(70, -1));
  ZUVUserInfo empty = User(L"");
  ZUVUserInfo linked = User(L"Your profile", L"Rate five more sites", 7);
  linked.url = L"http://www.zuv.example/profile";
  bar_.users = {empty, linked};
  Open();
  EXPECT_TRUE(Visible(9));
  EXPECT_FALSE(Visible(10));
  EXPECT_EQ(TextOf(77), L"Your profile");
  EXPECT_EQ(TextOf(71), L"Activity");
  EXPECT_EQ(TextOf(74), L"Level 4");
  EXPECT_EQ(TextOf(80), L"Rate five more sites");
  EXPECT_EQ(window_.GetBlock(40)->states[StateNormal].picture, L"USER_BAR_7");
  EXPECT_EQ(window_.GetText(77)->address, L"http://www.zuv.example/profile");
  EXPECT_TRUE(Visible(12)) << "the notice block";
}

// A default ZUVUserInfo has neither a bar text nor a length. The line still shows, but bar picture
// 40 and bar text 71 stay hidden.
TEST_F(RatingWindowTest, AUserItemWithoutABarShowsNoBarPicture) {
  StoreRatings(Rated(70, -1));
  ZUVUserInfo plain;
  plain.text = L"Welcome back";  // no bar, length -1
  bar_.users = {plain};
  Open();
  EXPECT_TRUE(Visible(9));
  EXPECT_FALSE(Visible(40));
  EXPECT_FALSE(Visible(71));
}

// ---- Words under the sliders ---------------------------------------------------------

struct WordCase {
  const char* name;
  int32_t reputation;
  int32_t testimony;
  const wchar_t* word;
  // The text expected on the comment link under each slider, empty when no comment is asked for.
  const wchar_t* comment;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class SliderWords : public RatingWindowTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(SliderWords, NameTheRatingOrAskForAComment) {
  const WordCase& c = GetParam();
  StoreRatings(Rated(c.reputation, c.testimony));
  Open();
  // All six aspects carry the same values, so each of the four rows must agree: words in blocks
  // 61–64 and comment links in 65–68.
  for (int32_t row = 0; row < 4; ++row) {
    EXPECT_EQ(TextOf(61 + row), c.word) << "row " << row;
    EXPECT_EQ(TextOf(65 + row), c.comment) << "row " << row;
  }
  if (*c.comment) {
    // The comment link leads to String(115), then the host, then String(116), so it adds a suffix
    // to the scorecard address.
    EXPECT_EQ(window_.GetText(65)->address, String(115) + bar_.host + String(116));
  }
}

// The cases pin "Your rating differs" to a gap of more than 35 between reputation and testimony.
// 15 against 50 is a gap of 35 and keeps the word for 50, while 86 against 50 is 36 and differs.
// An unknown reputation of -1 still counts: against 35 the gap is 36, but against 34 it is 35, so
// "Poor" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderWords,
    ::testing::Values(WordCase{"NotRated", 50, -1, L"", L""},
                      WordCase{"Excellent", 90, 80, L"Excellent", L""},
                      WordCase{"Good", 70, 60, L"Good", L""},
                      WordCase{"Unsatisfactory", 50, 50, L"Unsatisfactory", L""},
                      WordCase{"Poor", 30, 20, L"Poor", L""},
                      WordCase{"VeryPoor", 10, 0, L"Very poor", L""},
                      WordCase{"DifferenceOf35IsNoDifference", 15, 50, L"Unsatisfactory", L""},
                      WordCase{"DifferenceOf36Differs", 86, 50, L"Your rating differs. ", L"Leave a comment?"},
                      WordCase{"LowSiteHighRating", 10, 80, L"Your rating differs. ", L"Leave a comment?"},
                      WordCase{"UnknownReputationAgainst35", -1, 35, L"Your rating differs. ", L"Leave a comment?"},
                      WordCase{"UnknownReputationAgainst34", -1, 34, L"Poor", L""}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

// ---- The indicator -------------------------------------------------------------------

struct IndicatorCase {
  const char* name;
  int32_t testimony;
  int32_t left;  // client coordinates; the slider of row 0 runs from 125 to 319
};
void PrintTo(const IndicatorCase& c, std::ostream* os) { *os << c.name; }

class IndicatorPlace : public RatingWindowTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(IndicatorPlace, IsCentredOnTheRatingAndKeptInsideTheWindow) {
  const IndicatorCase& c = GetParam();
  StoreRatings(Rated(50, c.testimony));
  Open();
  ASSERT_TRUE(Visible(35));
  const RECT indicator = Rect(35);
  // The indicator is 21 pixels wide and centred on the rating's point along the 194-pixel slider.
  // Its left edge is 125 + testimony × 194 / 100 − 10. Zero gives 115, fifty gives 125 + 97 − 10 =
  // 212, and ninety-nine gives 125 + 192 − 10 = 307 with the fraction dropped.
  EXPECT_EQ(indicator.left, c.left);
  EXPECT_EQ(indicator.right - indicator.left, 21);
  // At 100 the centred place would be 309, with its right edge at 330, past 328. The indicator is
  // held at 307 instead, so its right edge sits exactly on 328.
  EXPECT_LE(indicator.right, 328);
  // Block 31 is row 0's slider; a stored testimony switches it to the active picture.
  EXPECT_EQ(window_.GetBlock(31)->states[StateNormal].picture, L"SLIDER_ACTIVE") << "a rated slider";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndicatorPlace,
    ::testing::Values(IndicatorCase{"Zero", 0, 115}, IndicatorCase{"Fifty", 50, 212},
                      IndicatorCase{"NinetyNine", 99, 307},
                      IndicatorCase{"HundredStopsAtTheRightEdge", 100, 307}),
    [](const ::testing::TestParamInfo<IndicatorCase>& info) { return std::string(info.param.name); });

TEST_F(RatingWindowTest, WithoutARecordTheRowsKeepTheirTablePicturesAndNoIndicator) {
  // No record is stored, so every row keeps the pictures its table gives it.
  Open();
  EXPECT_EQ(window_.GetBlock(19)->states[StateNormal].picture, L"28_28_NO_REP_CALCULATED");
  EXPECT_EQ(window_.GetBlock(23)->states[StateNormal].picture, L"CONFIDENCE_0");
  EXPECT_FALSE(Visible(35));
}

TEST_F(RatingWindowTest, IconsAndConfidenceBarsFollowTheLevels) {
  SiteRatings r;
  const int32_t reputation[6] = {45, 85, -1, 0, 19, 0};
  const int32_t confidence[6] = {45, 6, 5, 0, 23, 0};
  for (int a = 0; a < 6; ++a) {
    r.reputation[a] = reputation[a];
    r.confidence[a] = confidence[a];
  }
  // A reputation of -1 yields the "not available" icon, which differs from the "not calculated"
  // icon shown when no record exists at all.
  StoreRatings(r);
  Open();
  const wchar_t* icons[4] = {L"28_28_CAUTION", L"28_28_TRUSTED", L"28_28_NO_REP_AVAILABLE", L"28_28_DANGER"};
  const wchar_t* bars[4] = {L"CONFIDENCE_5", L"CONFIDENCE_1", L"CONFIDENCE_0", L"CONFIDENCE_3"};
  for (int32_t row = 0; row < 4; ++row) {
    EXPECT_EQ(window_.GetBlock(19 + row)->states[StateNormal].picture, icons[row]) << row;
    EXPECT_EQ(window_.GetBlock(23 + row)->states[StateNormal].picture, bars[row]) << row;
  }
  EXPECT_EQ(TextOf(54), bar_.host) << "the status line names the site";
}

// ---- The status line while ratings cannot be given -----------------------------------------

struct StatusCase {
  const char* name;
  uint32_t status;
  const wchar_t* description;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusLine : public RatingWindowTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLine, SaysWhyAndTheSlidersDoNotReact) {
  const StatusCase& c = GetParam();
  StoreRatings(Rated(60, -1));
  bar_.status = c.status;
  bar_.description = c.description;
  Open();
  EXPECT_EQ(TextOf(54), c.description);
  // In every status of the table the line is drawn in the same grey (0x4E in each channel).
  EXPECT_EQ(window_.GetText(54)->states[StateNormal].color, RGB(0x4E, 0x4E, 0x4E));
  // While a status is set the stored record is not shown, so row 0 keeps the "not calculated" icon
  // even though ratings exist.
  EXPECT_EQ(window_.GetBlock(19)->states[StateNormal].picture, L"28_28_NO_REP_CALCULATED") << "no ratings shown";

  const RECT slider = Rect(33);
  // The click lands 97 pixels into row 2's slider, halfway along its 194 pixels. A working slider
  // would set 50 there, so testimony[2] staying -1 and an empty reason list show the slider
  // ignored it.
  Click(POINT{slider.left + 97, slider.top + 5});
  EXPECT_EQ(Record().testimony[2], -1) << "nothing stored";
  EXPECT_TRUE(bar_.reasons.empty()) << "no update asked";
  EXPECT_TRUE(window_.IsShown());

  Click(Centre(54));
  // Only the Disabled status makes the line clickable, and a click there sets `enabled` to 1. For
  // every other status it stays 0, and the window stays open in both cases.
  EXPECT_EQ(bar_.enabled, (c.status & BarDisabled) ? 1 : 0) << "a click on the line enables only when disabled";
  EXPECT_TRUE(window_.IsShown());
  EXPECT_EQ((window_.GetText(54)->flags & ElemClickable) != 0, (c.status & BarDisabled) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    ::testing::Values(StatusCase{"Loading", BarLoading, L"Loading ratings…"},
                      StatusCase{"Offline", BarOffline, L"Disabled while the browser is offline."},
                      StatusCase{"Disabled", BarDisabled, L"You have disabled the add-on; click to enable."},
                      StatusCase{"NoTarget", BarNoTarget, L"Ratings are not available."},
                      StatusCase{"NotReady", BarNotReady, L"Activating the add-on…"},
                      StatusCase{"Failed", BarFailed, L"Failed to load ratings; retrying shortly."}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// ---- FitText -----------------------------------------------------------------------------

int32_t Width(HDC dc, const std::wstring& text) {
  SIZE size;
  // Returns the pixel width of `text` in the font currently selected into `dc`, or -1 when the
  // measurement fails.
  return GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size) ? size.cx : -1;
}

struct FitCase {
  const char* name;
  const wchar_t* text;
  int32_t width;
  // Whether FitText is expected to cut the middle and put "..." there.
  bool shortened;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitTextCases : public RatingWindowTest, public ::testing::WithParamInterface<FitCase> {};

// In the status line's font (bold, 11 pixels).
TEST_P(FitTextCases, ShortensTheMiddleUntilItFits) {
  const FitCase& c = GetParam();
  HDC dc = CreateCompatibleDC(nullptr);
  // Selecting the font into a memory DC makes the measured widths match the status line. The old
  // object is put back before the font and DC are freed at the end.
  HFONT font = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring text = c.text;
  // The rectangle starts at x = 11 and is `width` wide and 14 tall. FitText rewrites `text` in
  // place and returns true in every case here, whether it shortened the text or not.
  EXPECT_TRUE(window_.FitText(dc, RECT{11, 0, 11 + c.width, 14}, text));
  if (c.shortened) {
    const std::wstring original = c.text;
    const size_t dots = text.find(L"...");
    ASSERT_NE(dots, std::wstring::npos) << zuv::platform::WideToUtf8(text);
    EXPECT_LE(Width(dc, text), c.width);
    // The ellipsis splits the result into a head and a tail. The head must equal the original's
    // prefix of the same length, and the tail the original's suffix.
    EXPECT_EQ(original.compare(0, dots, text, 0, dots), 0) << "keeps the beginning";
    const std::wstring tail = text.substr(dots + 3);
    EXPECT_EQ(original.compare(original.size() - tail.size(), tail.size(), tail), 0) << "keeps the end";
    EXPECT_GT(tail.size(), 0u);
    EXPECT_NE(text[dots - 1], L'.') << "no dots run into the ellipsis";
    // As long as it can be: one more character on each side would not fit.
    const std::wstring longer = original.substr(0, dots + 1) + L"..." + original.substr(original.size() - tail.size() - 1);
    EXPECT_GT(Width(dc, longer), c.width);
  } else {
    // The seven-character case comes back unchanged even in 10 pixels, which it cannot fit.
    EXPECT_EQ(text, c.text);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitTextCases,
    ::testing::Values(FitCase{"LongSiteName", L"www.an-extraordinarily-long-site-name-for-the-status-line.example.com",
                              309, true},
                      FitCase{"NarrowLine", L"shop.a-long-name.example.com", 90, true},
                      FitCase{"FitsAlready", L"www.example.com", 309, false},
                      FitCase{"SevenCharactersStayEvenTooWide", L"abcdefg", 10, false}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// ---- Scorecard, message ------------------------------------------------------------------

TEST_F(RatingWindowTest, TheScorecardLinksLeadToTheSitesScorecardAndCommentPage) {
  StoreRatings(Rated(70, -1));
  Open();
  // The scorecard address is String(115) followed by the host and must start with "http"; the
  // comment page appends "/comment" to it.
  const std::wstring scorecard = String(115) + bar_.host;
  EXPECT_EQ(window_.GetText(69)->address, scorecard);
  EXPECT_EQ(window_.GetText(70)->address, scorecard + L"/comment");
  EXPECT_EQ(scorecard.rfind(L"http", 0), 0u);
  Click(Centre(69));
  ASSERT_EQ(bar_.navigations.size(), 1u);
  // The followed link is recorded as its address with " 2048" appended, and it is compared as one
  // whole string.
  EXPECT_EQ(bar_.navigations[0], scorecard + L" 2048") << "in a new tab";
  EXPECT_FALSE(window_.IsShown()) << "a followed link closes the window";
}

struct MessageCase {
  const char* name;
  const wchar_t* type;
  const wchar_t* url;
  const wchar_t* picture;
  COLORREF colour;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageLook : public RatingWindowTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageLook, FollowsTheType) {
  const MessageCase& c = GetParam();
  // No ratings are stored, since only the message's background and text are checked; the address
  // comes from the case.
  bar_.message = ZUVServerMessage{L"A message", c.type, L"m", c.url};
  Open();
  EXPECT_EQ(window_.GetBlock(43)->states[StateNormal].picture, c.picture);
  EXPECT_EQ(window_.GetText(83)->states[StateNormal].color, c.colour);
  const uint32_t flags = window_.GetText(83)->flags;
  // Text 83 is clickable or hoverable exactly when the message has an address, and only the
  // Critical case gives one.
  EXPECT_EQ((flags & (ElemClickable | ElemHoverable)) != 0, *c.url != 0);
}

// The type picks the background picture and the text colour; "info" gets the plain MESSAGE_BG and
// a grey.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLook,
    ::testing::Values(MessageCase{"Critical", L"critical", L"http://www.zuv.example/alert", L"MESSAGE_BG_CRITICAL",
                                  RGB(0xD8, 0x1F, 0x27)},
                      MessageCase{"Important", L"important", L"", L"MESSAGE_BG_IMPORTANT", RGB(0xEA, 0x8B, 0x2B)},
                      MessageCase{"Other", L"info", L"", L"MESSAGE_BG", RGB(0x70, 0x70, 0x70)}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

}  // namespace
