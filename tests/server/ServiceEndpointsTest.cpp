// Query, link, submit, update and the web-site pages, asked the way the add-on asks: signed
// and encrypted by the add-on's own code, answered from the demo data.
#include <gtest/gtest.h>

#include <regex>

#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

class ServiceEndpoints : public ServerTest {
 protected:
  void SetUp() override {
    // The base SetUp starts the server first, and Registered needs it running.
    ServerTest::SetUp();
    witness_ = std::make_unique<Witness>(Registered());
  }
  // Plain HTTP with no CA; the signing done by Witness is the same whichever transport carries it.
  Reply Ask(const std::string& path) { return Get(Http(path)); }

  std::unique_ptr<Witness> witness_;
};

// The "application" elements of the target element with `index` (or the only one), as text.
std::vector<std::string> Applications(const std::string& xml, const std::string& index = "") {
  std::smatch target;
  // With no index the exact tag <target> is needed, so an indexed target is not found this way.
  std::string open = index.empty() ? "<target>" : "<target index=\"" + index + "\">";
  size_t at = xml.find(open);
  if (at == std::string::npos) return {};
  // If </target> is missing, find gives npos and substr takes the rest of the document.
  std::string body = xml.substr(at, xml.find("</target>", at) - at);
  std::vector<std::string> list;
  // Only self-closing application elements are collected, in document order.
  std::regex application("<application [^>]*/>");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), application); it != std::sregex_iterator(); ++it) {
    list.push_back(it->str());
  }
  return list;
}

TEST_F(ServiceEndpoints, QueryAnswersTheDecryptedTargetsRatings) {
  Reply reply = Ask(witness_->QueryPath(L"example.com"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The server echoes the nonce it received, which is the one Build generated.
  EXPECT_EQ(Attribute(reply.body, "query", "nonce"), witness_->lastNonce);
  EXPECT_EQ(Applications(reply.body),
            (std::vector<std::string>{"<application name=\"0\" r=\"93\" c=\"67\"/>",
                                      "<application name=\"1\" r=\"92\" c=\"65\"/>",
                                      "<application name=\"2\" r=\"94\" c=\"60\"/>",
                                      "<application name=\"4\" r=\"95\" c=\"58\"/>"}));
  // Also over TLS.
  EXPECT_EQ(Get(Https(witness_->QueryPath(L"example.com")), server_->caPath()).status, 200);
}

TEST_F(ServiceEndpoints, QueryOfUnratedAndChildTargets) {
  Reply unrated = Ask(witness_->QueryPath(L"nowhere.example"));
  ASSERT_EQ(unrated.status, 200);
  // A target without ratings still gets an empty element rather than none.
  EXPECT_NE(unrated.body.find("<target></target>"), std::string::npos) << unrated.body;

  Reply child = Ask(witness_->QueryPath(L"shop.malware.example"));
  ASSERT_EQ(child.status, 200);
  std::vector<std::string> applications = Applications(child.body);
  ASSERT_FALSE(applications.empty());
  // The subdomain has no rating of its own and gets its parent's, flagged as inherited.
  EXPECT_EQ(applications[0], "<application name=\"0\" r=\"9\" c=\"80\" inherited=\"1\"/>");
}

TEST_F(ServiceEndpoints, QueryRefusals) {
  // Right id but wrong key: the request is well formed, yet its MAC fails.
  Witness stranger(Identity{witness_->id(), std::string(40, '1')});
  // %21%21 unescapes to '!!', which is no base64 target, so this properly signed request gets 400
  // rather than 403.
  std::string notBase64 = witness_->Build(L"/0.4/query?id=" + Widen(witness_->id()) + L"&nonce={nonce}&target=%21%21");
  std::string noTarget = witness_->Build(L"/0.4/query?id=" + Widen(witness_->id()) + L"&nonce={nonce}");
  std::string unsigned_ = witness_->Build(L"/0.4/query?id=" + Widen(witness_->id()) + L"&nonce={nonce}&target={secret}",
                                          L"example.com", false);
  struct Case {
    std::string path;
    long status;
  } cases[] = {{stranger.QueryPath(L"example.com"), 403}, {unsigned_, 403}, {notBase64, 400}, {noTarget, 400}};
  for (const auto& c : cases) EXPECT_EQ(Ask(c.path).status, c.status) << c.path;
}

TEST_F(ServiceEndpoints, QueryCarriesMessages) {
  // The & in the message text must come back escaped as &amp; in the answer.
  ASSERT_TRUE(server_->storage().AddMessage({"downtime", "info", "all", "", "le", "20090130", "Back at 5 & soon"}));
  Reply reply = Ask(witness_->QueryPath(L"example.com"));
  EXPECT_NE(reply.body.find("<message id=\"downtime\" type=\"info\" target=\"all\" version=\"le\" than=\"20090130\">"
                            "Back at 5 &amp; soon</message>"),
            std::string::npos)
      << reply.body;
}

// The demo sites that show the rating window's message and user blocks; a subdomain gets its
// site's, other sites none.
TEST_F(ServiceEndpoints, QueryCarriesTheSitesOwnMessagesAndUserLines) {
  // The type is read from the message element, and an empty expected type means none appears;
  // users counts the user elements.
  struct Case {
    std::wstring target;
    std::string type;  // of the site's message; "" none
    size_t users;
  } cases[] = {{L"suspicious.example", "critical", 3}, {L"www.suspicious.example", "critical", 3},
               {L"example.net", "important", 1},       {L"adult.example", "none", 2},
               {L"lowconfidence.example", "info", 0},  {L"example.com", "", 0}};
  for (const Case& c : cases) {
    Reply reply = Ask(witness_->QueryPath(c.target));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(Attribute(reply.body, "message", "type"), c.type) << reply.body;
    size_t users = 0;
    // The search restarts one past each hit, so every occurrence of '<user ' is counted once.
    for (size_t at = reply.body.find("<user "); at != std::string::npos; at = reply.body.find("<user ", at + 1)) ++users;
    EXPECT_EQ(users, c.users) << reply.body;
  }
  // Beyond the counts, the critical site's answer carries the download link and both user lines in
  // full.
  Reply critical = Ask(witness_->QueryPath(L"suspicious.example"));
  EXPECT_NE(critical.body.find("url=\"http://www.zuv.example/download/\""), std::string::npos) << critical.body;
  EXPECT_NE(critical.body.find("<user bar=\"Activity\" length=\"6\" label=\"Active rater\" "
                               "url=\"http://www.zuv.example/\" text=\"Your profile\" "
                               "notice=\"Rate 5 more sites to reach the next level.\"/>"),
            std::string::npos)
      << critical.body;
  EXPECT_NE(critical.body.find("<user text=\"Welcome back, demo!\"/>"), std::string::npos) << critical.body;
}

TEST_F(ServiceEndpoints, QueryCarriesTheStatusLevelTheAddonChecks) {
  auto level = [&] { return Attribute(Ask(witness_->QueryPath(L"example.com")).body, "status", "level"); };
  std::wstring registered, unregistered;
  // The expected levels are MACs of fixed texts under the witness's key, computed with the client
  // code that checks them.
  ASSERT_TRUE(witness_->Authenticate(L"zuv-status:registered", registered));
  ASSERT_TRUE(witness_->Authenticate(L"zuv-status:unregistered", unregistered));
  // A fresh identity is linked to no user, so it is reported unregistered until it is linked to
  // demo.
  EXPECT_EQ(level(), Narrow(unregistered));
  ASSERT_TRUE(server_->storage().LinkIdentity(witness_->id(), *server_->storage().FindUser("demo")));
  EXPECT_EQ(level(), Narrow(registered));
}

TEST_F(ServiceEndpoints, NoNonceFaultStripsTheRootsNonce) {
  // The control endpoint needs testControl, which SetUp turns on.
  Fault("endpoint=query&no_nonce=1");
  Reply reply = Ask(witness_->QueryPath(L"example.com"));
  ASSERT_EQ(reply.status, 200);
  // The root element appears without attributes, yet the ratings stay intact.
  EXPECT_NE(reply.body.find("<query>"), std::string::npos) << reply.body;
  EXPECT_EQ(Applications(reply.body).size(), 4u);
}

TEST_F(ServiceEndpoints, LinkAnswersEveryHostByIndex) {
  // Hosts are joined by '/' and encrypted together as one batch; each answered target carries its
  // host's position.
  Reply reply = Ask(witness_->LinkPath(L"example.com/nowhere.example/malware.example/"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Attribute(reply.body, "link", "nonce"), witness_->lastNonce);
  EXPECT_EQ(Applications(reply.body, "0").size(), 4u);
  // An unrated host keeps its index slot with an empty target.
  EXPECT_NE(reply.body.find("<target index=\"1\"></target>"), std::string::npos);
  ASSERT_FALSE(Applications(reply.body, "2").empty());
  EXPECT_EQ(Applications(reply.body, "2")[0], "<application name=\"0\" r=\"9\" c=\"80\"/>");
  // Three hosts give indexes 0 to 2 only.
  EXPECT_EQ(reply.body.find("index=\"3\""), std::string::npos);

  std::wstring tooMany;
  // A batch of 101 hosts is refused as a whole.
  for (int i = 0; i < 101; ++i) tooMany += L"h" + std::to_wstring(i) + L".example/";
  EXPECT_EQ(Ask(witness_->LinkPath(tooMany)).status, 400);
}

TEST_F(ServiceEndpoints, SubmitStoresTestimoniesThatQueriesThenShow) {
  // Three testimonies, for applications 0, 2 and 4, under the witness's identity.
  Reply reply = Ask(witness_->SubmitPath(L"example.org", L"testimony_0=80&testimony_2=35&testimony_4=90"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find("<submit/>"), std::string::npos);
  std::vector<Testimony> stored = server_->storage().Testimonies(witness_->id());
  // Stored in the order submitted, so index 2 is application 4 with value 90.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].target, "example.org");
  EXPECT_EQ(stored[2].application, 4);
  EXPECT_EQ(stored[2].value, 90);

  ASSERT_EQ(Ask(witness_->SubmitPath(L"example.org", L"testimony_0=20")).status, 200);
  // The query shows the witness's latest value for application 0 as t (20, not 80); application 4
  // has only the witness's value and no r or c.
  std::vector<std::string> applications = Applications(Ask(witness_->QueryPath(L"example.org")).body);
  ASSERT_EQ(applications.size(), 4u);
  EXPECT_EQ(applications[0], "<application name=\"0\" r=\"80\" c=\"40\" t=\"20\"/>");
  EXPECT_EQ(applications[3], "<application name=\"4\" t=\"90\"/>");
}

TEST_F(ServiceEndpoints, SubmitRefusalsStoreNothing) {
  Witness stranger(Identity{witness_->id(), std::string(40, '1')});
  // Each path is refused: 101 out of range, -1 negative, 8x not a number, and a stranger's key;
  // the first also carries a valid testimony_0=80.
  for (const std::string& path : {witness_->SubmitPath(L"example.org", L"testimony_0=80&testimony_2=101"),
                                  witness_->SubmitPath(L"example.org", L"testimony_0=-1"),
                                  witness_->SubmitPath(L"example.org", L"testimony_0=8x"),
                                  stranger.SubmitPath(L"example.org", L"testimony_0=80")}) {
    EXPECT_NE(Ask(path).status, 200) << path;
  }
  // Refusal stores nothing, not even a valid testimony sharing its request with an invalid one.
  EXPECT_TRUE(server_->storage().Testimonies(witness_->id()).empty());
}

TEST_F(ServiceEndpoints, UpdateAnswersVersionRulesAndSharedDomains) {
  // The >, &, quote and backslash characters exercise XML escaping in the answer; the pairs are
  // pre expressions with their match group.
  SearchRule rule{"demo", "Demo search", "^https?://127\\.0\\.0\\.1:\\d+/search\\?", "", "", "", "", "", "a > b", false,
                  {{"q=([^&]*)", 1}, {"u=\"x\"", 0}}};
  ASSERT_TRUE(server_->storage().AddSearchRule(rule));  // beside the demo rule
  // The update file is requested unsigned and with an empty secret.
  Reply reply = Ask(witness_->Build(L"/msie_2.xml?id=" + Widen(witness_->id()) + L"&nonce={nonce}", L"", false));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Attribute(reply.body, "msie", "version"), "20090130");
  EXPECT_EQ(Attribute(reply.body, "msie", "url"), Http("/download/"));
  EXPECT_NE(reply.body.find("<shared level=\"1\" domains=\"home.example,people.example\"/>"), std::string::npos);
  EXPECT_NE(reply.body.find("<search name=\"demo\" display=\"Demo search\" url=\"^https?://127\\.0\\.0\\.1:\\d+/search\\?\" "
                            "style=\"a &gt; b\"><pre re=\"q=([^&amp;]*)\" match=\"1\"/><pre re=\"u=&quot;x&quot;\" "
                            "match=\"0\"/></search>"),
            std::string::npos)
      << reply.body;
  // Without an id the update request is refused.
  EXPECT_EQ(Ask("/msie_2.xml?nonce=n").status, 400);
}

TEST_F(ServiceEndpoints, DemoSearchRuleFitsTheDemoResultPage) {
  // A fresh data folder holds only the demo rule.
  std::vector<SearchRule> rules = server_->storage().SearchRules();
  ASSERT_EQ(rules.size(), 1u);
  const SearchRule& rule = rules[0];
  std::string page = Http("/search?q=example");
  // rule.url is used as a regular expression over full URLs.
  EXPECT_TRUE(std::regex_search(page, std::regex(rule.url))) << rule.url;
  EXPECT_FALSE(std::regex_search(Http("/scorecard/x?q=1"), std::regex(rule.url)));
  // The framed variant's frames are result pages of their own.
  EXPECT_TRUE(std::regex_search(Http("/search?q=example&part=1"), std::regex(rule.url)));

  // The redirect link unwraps to the escaped address; direct links pass unchanged.
  std::smatch m;
  std::string redirect = Http("/url?q=http%3A%2F%2Fmalware.example%2F");
  ASSERT_EQ(rule.pre.size(), 1u);
  // pre[0].first is the expression, and .second is the group that holds the still-escaped address
  // from the redirect's q parameter.
  ASSERT_TRUE(std::regex_search(redirect, m, std::regex(rule.pre[0].first)));
  EXPECT_EQ(m[rule.pre[0].second].str(), "http%3A%2F%2Fmalware.example%2F");
  // A direct link does not match, so it passes as it is.
  EXPECT_FALSE(std::regex_search(std::string("http://malware.example/"), std::regex(rule.pre[0].first)));
  // Links back into the site are ignored; result links are not.
  EXPECT_TRUE(std::regex_search(Http("/scorecard/x"), std::regex(rule.ign)));
  EXPECT_FALSE(std::regex_search(std::string("http://malware.example/"), std::regex(rule.ign)));
  // The style keeps its placeholders for the add-on to fill.
  EXPECT_NE(rule.style.find("[ATTR=\"NAME\"]"), std::string::npos);
  EXPECT_NE(rule.style.find("url(IMAGE)"), std::string::npos);
}

TEST_F(ServiceEndpoints, SitePages) {
  // num=100 is accepted, while 0, 101, -1 and a value too large for 64 bits are refused; part
  // selects a framed page, and part 3 or part x give 404.
  struct Case {
    std::string path;
    long status;
    const char* contains;
  } cases[] = {
      {"/", 200, "<h1>ZUV</h1>"},
      {"/scorecard/example.com", 200, "<td class=\"r\">93</td>"},
      {"/scorecard/nowhere.example", 200, "id=\"unrated\""},
      {"/scorecard/example.com/comment", 200, "Comment on example.com"},
      {"/scorecard/%3Cb%3E", 200, "Scorecard for &lt;b&gt;"},
      {"/search?q=malware", 200,
       "<a class=\"direct\" href=\"http://malware.example/\">malware.example</a> "
       "<a class=\"redirect\" href=\"/url?q=http%3A%2F%2Fmalware.example%2F\">"},
      // Any query lists sites of every level, unrated ones among them.
      {"/search?q=nothing+matches", 200, "href=\"http://unrated.example/\">unrated.example</a>"},
      {"/search?q=nothing+matches", 200, "href=\"http://malware.example/\">malware.example</a>"},
      {"/search?q=a%26b&frames=1", 200, "<iframe id=\"results-2\" src=\"/search?q=a%26b&amp;part=2\""},
      {"/search?q=nothing&part=2", 200, "href=\"http://newcomer.example/\">newcomer.example</a>"},
      {"/search?q=nothing&part=3", 404, ""},
      {"/search?q=nothing&part=x", 404, ""},
      {"/search?q=site00&num=100", 200, "href=\"http://site0099.example/\""},
      {"/search?q=site00&num=0", 400, ""},
      {"/search?q=site00&num=101", 400, ""},
      {"/search?q=site00&num=99999999999999999999", 400, ""},
      {"/search?q=site00&num=-1", 400, ""},
      {"/url?q=http%3A%2F%2Fmalware.example%2F", 200, "href=\"http://malware.example/\""},
      {"/url?q=javascript:alert(1)", 400, ""},
      {"/elsewhere", 404, ""},
  };
  // An empty contains always passes, since find of an empty string returns 0; those cases check
  // the status only.
  for (const auto& c : cases) {
    // Every site page is fetched over HTTPS and verified against the server's CA.
    Reply reply = Get(Https(c.path), server_->caPath());
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_NE(reply.body.find(c.contains), std::string::npos) << c.path << ": " << reply.body;
  }
}

}  // namespace
}  // namespace zuvserver
