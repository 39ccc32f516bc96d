// Server notices read from query answers into the toolbar and the settings.
#include <gtest/gtest.h>

#include "prefs/ZUVPrefs.h"
#include "tests/service/ServiceFixture.h"

namespace zuvtest {
namespace {

// Parses the XML and returns every element with the given tag, failing the test on bad XML; on a
// parse failure no document exists and an empty pointer is returned.
ComPtr<IXMLDOMNodeList> Elements(const std::string& xml, const wchar_t* tag) {
  ComPtr<IXMLDOMDocument> document;
  ComPtr<IXMLDOMNodeList> list;
  EXPECT_TRUE(zuv::msxml::ParseXmlDocument(xml, document)) << xml;
  if (document) document->getElementsByTagName(tag, list);
  return list;
}

// Each row is one message element. The rows pin the rules: id, type and target are all required;
// target must be "all" or "msie"; "le", "ge" and "eq" compare "than" against 20090130; any other
// operator or a negative "than" rejects the message.
TEST(Notices, MessagesTable) {
  struct Case {
    const char* name;
    std::string attributes;
    bool accepted;
  };
  // "than" is read from its leading digits, so "20090130x" counts as 20090130. With either
  // "version" or "than" missing, no version check applies.
  const Case cases[] = {
      {"plain", R"(id="i" type="t" target="all")", true},
      {"for this browser", R"(id="i" type="t" target="msie")", true},
      {"another browser", R"(id="i" type="t" target="firefox")", false},
      {"no id", R"(type="t" target="all")", false},
      {"no type", R"(id="i" target="all")", false},
      {"no target", R"(id="i" type="t")", false},
      {"le, same version", R"(id="i" type="t" target="all" version="le" than="20090130")", true},
      {"le, older", R"(id="i" type="t" target="all" version="le" than="20090129")", false},
      {"ge, older", R"(id="i" type="t" target="all" version="ge" than="20090129")", true},
      {"ge, newer", R"(id="i" type="t" target="all" version="ge" than="20090131")", false},
      {"eq", R"(id="i" type="t" target="all" version="eq" than="20090130")", true},
      {"eq, other", R"(id="i" type="t" target="all" version="eq" than="20090131")", false},
      {"unknown operator", R"(id="i" type="t" target="all" version="lt" than="20090131")", false},
      {"negative than", R"(id="i" type="t" target="all" version="le" than="-1")", false},
      {"digits then junk", R"(id="i" type="t" target="all" version="le" than="20090130x")", true},
      {"version without than", R"(id="i" type="t" target="all" version="le")", true},
      {"than without version", R"(id="i" type="t" target="all" than="1")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolbar bar;
    // Seeding every field with "old" lets a rejected row show that the record was left untouched,
    // not cleared.
    bar.message = {L"old", L"old", L"old", L"old"};
    TestAPI api(&bar);
    auto list = Elements("<q><message " + c.attributes + " url=\"http://u.example/\">Text</message></q>", L"message");
    EXPECT_TRUE(api.ParseMessages(list.get()));
    if (c.accepted) {
      EXPECT_EQ(bar.message.text, L"Text");
      EXPECT_EQ(bar.message.type, L"t");
      EXPECT_EQ(bar.message.id, L"i");
      EXPECT_EQ(bar.message.url, L"http://u.example/");
    } else {
      EXPECT_EQ(bar.message.text, L"old") << "a skipped message leaves the record as it was";
    }
  }
}

// Message 1 is accepted, message 2 is accepted and has no child text, and message 3 is rejected
// for its target. So the record ends as message 2, with empty text.
TEST(Notices, TheLastAcceptedMessageWinsAndTextComesFromTheFirstChild) {
  FakeToolbar bar;
  TestAPI api(&bar);
  auto list = Elements(R"(<q><message id="1" type="a" target="all">first</message>)"
                       R"(<message id="2" type="b" target="msie"/>)"
                       R"(<message id="3" type="c" target="other">third</message></q>)",
                       L"message");
  EXPECT_TRUE(api.ParseMessages(list.get()));
  EXPECT_EQ(bar.message.id, L"2");
  EXPECT_EQ(bar.message.text, L"") << "no child: empty text";
  // A null list is not an error, and no record is written.
  EXPECT_TRUE(api.ParseMessages(nullptr));
  TestAPI alone(nullptr);
  EXPECT_TRUE(alone.ParseMessages(list.get())) << "no toolbar: nothing to write, still fine";
}

// The rows pin the rules. text is required. bar needs label, and together they need a length from
// 0 to 10. A length below 0 rejects the user. length is read from its leading digits. Without bar,
// a length needs no label.
TEST(Notices, UsersTable) {
  struct Case {
    const char* name;
    std::string attributes;
    bool accepted;
    // The expected stored length; -1 where the element has none, as in the "text only" row.
    int32_t length;
  };
  const Case cases[] = {
      {"text only", R"(text="t")", true, -1},
      {"no text", R"(bar="b" length="3" label="l")", false, 0},
      {"bar and label, no length", R"(text="t" bar="b" label="l")", false, 0},
      {"bar, label, length 0", R"(text="t" bar="b" label="l" length="0")", true, 0},
      {"bar, length, no label", R"(text="t" bar="b" length="4")", false, 0},
      {"length 10", R"(text="t" bar="b" label="l" length="10")", true, 10},
      {"length 11", R"(text="t" bar="b" label="l" length="11")", false, 0},
      {"length -1", R"(text="t" length="-1")", false, 0},
      {"length without bar", R"(text="t" length="5")", true, 5},
      {"length 7x", R"(text="t" bar="b" label="l" length="7x")", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolbar bar;
    // A stale entry that must not survive shows that parsing replaces the whole list rather than
    // appending to it.
    bar.users.push_back(ZUVUserInfo{L"stale"});
    TestAPI api(&bar);
    auto list = Elements("<q><user " + c.attributes + R"( url="u" notice="n" icon="i"/></q>)", L"user");
    EXPECT_TRUE(api.ParseUsers(list.get()));
    ASSERT_EQ(bar.users.size(), c.accepted ? 1u : 0u) << "the list is replaced as a whole";
    if (c.accepted) {
      const ZUVUserInfo& u = bar.users[0];
      EXPECT_EQ(u.length, c.length);
      EXPECT_EQ(u.text, L"t");
      EXPECT_EQ(u.url, L"u");
      EXPECT_EQ(u.notice, L"n");
      EXPECT_EQ(u.icon, L"i");
    }
  }
}

// An answer without user elements, and a null list, both leave the list empty rather than
// unchanged.
TEST(Notices, AnAnswerWithoutUsersEmptiesTheList) {
  FakeToolbar bar;
  bar.users.resize(3);
  TestAPI api(&bar);
  auto list = Elements("<q/>", L"user");
  EXPECT_TRUE(api.ParseUsers(list.get()));
  EXPECT_TRUE(bar.users.empty());
  bar.users.resize(2);
  EXPECT_TRUE(api.ParseUsers(nullptr));
  EXPECT_TRUE(bar.users.empty());
}

class StatusNotices : public ProfileTest {
 protected:
  // Reads the stored "status_level" back from the main settings, giving an empty string when none
  // was read.
  static std::wstring Level() {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    std::wstring level;
    prefs.GetStr(L"status_level", level);
    return level;
  }
};

// The calls run in this order and share one profile, so each expectation depends on the value the
// one before it stored.
TEST_F(StatusNotices, OnlyTheFirstStatusIsStored) {
  TestAPI api(nullptr);
  EXPECT_TRUE(api.ParseStatus(Elements(R"(<q><status level="abc"/><status level="def"/></q>)", L"status").get()));
  EXPECT_EQ(Level(), L"abc");
  EXPECT_TRUE(api.ParseStatus(Elements("<q/>", L"status").get())) << "nothing to store";
  EXPECT_EQ(Level(), L"abc");
  // The first status element has no level. That fails the parse outright and stores nothing, even
  // though the second one has a level.
  EXPECT_FALSE(api.ParseStatus(Elements(R"(<q><status/><status level="x"/></q>)", L"status").get()));
  EXPECT_EQ(Level(), L"abc");
  // A present but empty level is stored, replacing "abc".
  EXPECT_TRUE(api.ParseStatus(Elements(R"(<q><status level=""/></q>)", L"status").get()));
  EXPECT_EQ(Level(), L"");
}

}  // namespace
}  // namespace zuvtest
