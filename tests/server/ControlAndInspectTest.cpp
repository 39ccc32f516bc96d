// The test-control endpoints that shape the data end-to-end tests see, and the --list-...
// inspection of what the service stored.
#include <gtest/gtest.h>

#include <sstream>

#include "server/Inspect.h"
#include "tests/server/ServerFixture.h"

namespace zuvserver {
namespace {

using namespace servertest;

class ControlAndInspect : public ServerTest {
 protected:
  // Control posts to /_control/ with an empty body and keeps only the HTTP status; List runs
  // ListData on the running server's storage, marks the test failed (without stopping it) when the
  // kind is refused, and still returns what was written.
  long Control(const std::string& query) { return Post(Http("/_control/" + query)).status; }
  std::string List(const std::string& what) {
    std::ostringstream out;
    EXPECT_TRUE(ListData(server_->storage(), what, out)) << what;
    return out.str();
  }
};

// A rating set for a target the demo data lacks must show up in the next query answer, and a
// message must appear there until messages/clear. The setting and shared level must then show up
// in the update answer.
TEST_F(ControlAndInspect, ShapesWhatQueriesAndUpdatesAnswer) {
  Witness witness(Registered());
  ASSERT_EQ(Control("rating?target=fresh.example&application=2&r=55&c=44"), 200);
  ASSERT_EQ(Control("message?id=downtime&type=warning&target=msie&text=Maintenance%20tonight"), 200);
  Reply query = Get(Http(witness.QueryPath(L"fresh.example")));
  EXPECT_NE(query.body.find("<target><application name=\"2\" r=\"55\" c=\"44\"/></target>"), std::string::npos)
      << query.body;
  EXPECT_NE(query.body.find("<message id=\"downtime\" type=\"warning\" target=\"msie\">Maintenance tonight</message>"),
            std::string::npos);
  ASSERT_EQ(Control("messages/clear"), 200);
  EXPECT_EQ(Get(Http(witness.QueryPath(L"fresh.example"))).body.find("<message"), std::string::npos);

  ASSERT_EQ(Control("setting?name=update_version&value=20100101"), 200);
  ASSERT_EQ(Control("shared?level=3&domains=deep.example"), 200);
  Reply update = Get(Http(witness.Build(L"/msie_2.xml?id=" + Widen(witness.id()) + L"&nonce={nonce}", L"", false)));
  EXPECT_EQ(Attribute(update.body, "msie", "version"), "20100101");
  EXPECT_NE(update.body.find("<shared level=\"3\" domains=\"deep.example\"/>"), std::string::npos);
}

TEST_F(ControlAndInspect, RefusesBadControlRequests) {
  // Each query breaks one rule: application 6, r of 101, no target, a message without target or
  // text, the setting witness_key, a level that is not a number, and an unknown command.
  for (const char* query : {"rating?target=t&application=6&r=1&c=1", "rating?target=t&application=0&r=101&c=1",
                            "rating?application=0&r=1&c=1", "message?id=x&type=y", "setting?name=witness_key&value=1",
                            "shared?level=x&domains=d", "nothing"}) {
    EXPECT_NE(Control(query), 200) << query;
  }
  EXPECT_EQ(Get(Http("/_control/reset")).status, 404);  // changes only by POST
}

TEST_F(ControlAndInspect, ListsWhatWasStoredWithoutKeys) {
  Identity identity = Registered();
  ASSERT_EQ(Get(Http("/error?function=CZUVAPI::Query&file=9&line=3&lang=en-US&version=msie-20090130")).status, 200);
  Witness witness(identity);
  ASSERT_EQ(Get(Http(witness.SubmitPath(L"example.net", L"testimony_1=64"))).status, 200);

  // Every list is one record per line with tab-separated fields; the identities list carries id
  // and eid but never the key.
  EXPECT_EQ(List("users"), "demo\t\n");
  std::string identities = List("identities");
  EXPECT_EQ(identities, identity.id + "\t" + kEid + "\t\n");
  EXPECT_EQ(identities.find(identity.key), std::string::npos);
  EXPECT_EQ(List("errors"), "CZUVAPI::Query\t9\t3\ten-US\tmsie-20090130\n");
  EXPECT_EQ(List("testimonies"), identity.id + "\texample.net\t1\t64\n");
  // The ratings list also holds the demo data loaded at start, so only this one line is searched
  // for.
  EXPECT_NE(List("ratings").find("example.com\t0\t93\t67\n"), std::string::npos);
  std::ostringstream out;
  // "keys" is not a kind ListData will list, so it answers false.
  EXPECT_FALSE(ListData(server_->storage(), "keys", out));
}

}  // namespace
}  // namespace zuvserver
