// Parsing a request target, checking its MAC and undoing target encryption, against what the
// service client really sends.
#include <gtest/gtest.h>

#include "server/ServiceRequest.h"
#include "service/ZUVAPI.h"
#include "tests/support/Profile.h"

namespace zuvserver {
namespace {

// Forty hex digits: Client signs with this key and the checks verify with it.
const std::string kKey = "00112233445566778899aabbccddeeff00112233";

class Client : public CZUVAPI {
 public:
  Client() : CZUVAPI(nullptr, nullptr) {
    // A fixed 40-character id so the query below can name it.
    witnessId_ = L"ABCDEFGHIJabcdefghij0123456789ABCDEFGHIJ";
    witnessKey_ = std::wstring(kKey.begin(), kKey.end());
  }
};

// Casts each wide character to char; the texts here are ASCII.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(ServiceRequest, ParseTable) {
  struct Case {
    const char* target;
    bool ok;
    const char* path;
    const char* name;
    const char* value;  // null: parameter absent
  } cases[] = {
      {"/0.4/register?nonce=ab&eid=cd", true, "/0.4/register", "eid", "cd"},
      {"/error?function=CZUVAPI::Encrypt&file=-12", true, "/error", "function", "CZUVAPI::Encrypt"},
      {"/x?target=ab%2bcd/ef%2B", true, "/x", "target", "ab+cd/ef+"},
      {"/x?target=a+b", true, "/x", "target", "a+b"},
      {"/x?flag&&b=", true, "/x", "flag", ""},
      {"/x?a=1&a=2", true, "/x", "a", "1"},
      {"/x", true, "/x", "a", nullptr},
      {"/p%41th?a=1", true, "/pAth", "a", "1"},
      {"/x?a=%2", false, "", "a", nullptr},
      {"/x?a=%zz", false, "", "a", nullptr},
      {"x?a=1", false, "", "a", nullptr},
      {"", false, "", "a", nullptr},
      {"/x?a=1&auth=short", false, "", "a", nullptr},
  };
  // From the cases: %2b decodes to + while a literal + stays +; a name without '=' gets an empty
  // value; empty segments are skipped; the first of repeated names wins; the path is unescaped
  // too. Bad escapes, a target not starting with '/' and a too-short auth make Parse fail.
  for (const auto& c : cases) {
    ServiceRequest request;
    ASSERT_EQ(request.Parse(c.target), c.ok) << c.target;
    if (!c.ok) continue;
    EXPECT_EQ(request.path(), c.path) << c.target;
    const std::string* value = request.Param(c.name);
    if (c.value) {
      ASSERT_NE(value, nullptr) << c.target;
      EXPECT_EQ(*value, c.value) << c.target;
    } else {
      EXPECT_EQ(value, nullptr) << c.target;
    }
  }
}

class ServiceRequestSigned : public zuvtest::ProfileTest {};

TEST_F(ServiceRequestSigned, VerifiesWhatTheClientSigned) {
  Client api;
  std::wstring query = L"/0.4/query?id=ABCDEFGHIJabcdefghij0123456789ABCDEFGHIJ&nonce=n&target=t";
  // Adds the parameters the client sends with every request, version among them, before the MAC is
  // appended.
  CZUVAPI::AppendCommonParameters(query);
  ASSERT_TRUE(api.AuthenticateQuery(query));

  ServiceRequest request;
  ASSERT_TRUE(request.Parse(Narrow(query)));
  EXPECT_TRUE(request.IsSigned());
  EXPECT_TRUE(request.VerifyMac(kKey));
  EXPECT_EQ(*request.Param("version"), "msie-20090130");
  EXPECT_EQ(request.Param("auth"), nullptr);  // the MAC is not a parameter of the signed part
  // A wrong key of valid form and a key that is not hex both fail.
  EXPECT_FALSE(request.VerifyMac("ffffffffffffffffffffffffffffffffffffffff"));
  EXPECT_FALSE(request.VerifyMac("not a key"));

  // Any change before "&auth=" breaks it; so does a changed MAC.
  std::string sent = Narrow(query);
  // Positions 1 and 20 lie in the path and id; size()-50 lies in the signed part as long as
  // '&auth=' and the MAC take fewer than 50 characters.
  for (size_t i : {size_t(1), size_t(20), sent.size() - 50}) {
    std::string changed = sent;
    changed[i] = changed[i] == 'x' ? 'y' : 'x';
    // Parsing again on the same object replaces the earlier request.
    ASSERT_TRUE(request.Parse(changed));
    EXPECT_FALSE(request.VerifyMac(kKey)) << i;
  }
  std::string changed = sent;
  // Flipping the last character alters the MAC itself.
  changed.back() = changed.back() == '0' ? '1' : '0';
  ASSERT_TRUE(request.Parse(changed));
  EXPECT_FALSE(request.VerifyMac(kKey));

  // Without auth the request is unsigned, and any key fails.
  ASSERT_TRUE(request.Parse("/0.4/query?id=x&nonce=n"));
  EXPECT_FALSE(request.IsSigned());
  EXPECT_FALSE(request.VerifyMac(kKey));
}

TEST_F(ServiceRequestSigned, DecryptsTheClientsTargetsAndBatches) {
  Client api;
  for (std::wstring target : {L"www.example.com", L"a.com/bb.org/ccc.net/"}) {
    std::wstring nonce, encrypted = target;
    ASSERT_TRUE(api.GetNonce(nonce));
    // Encrypt and Escape as the client does; Parse undoes the escaping before DecryptTarget.
    ASSERT_TRUE(api.Encrypt(encrypted, nonce));
    ASSERT_TRUE(CZUVAPI::Escape(encrypted));

    ServiceRequest request;
    ASSERT_TRUE(request.Parse("/0.4/link?nonce=" + Narrow(nonce) + "&hosts=" + Narrow(encrypted)));
    std::string plain;
    ASSERT_TRUE(DecryptTarget(kKey, *request.Param("nonce"), *request.Param("hosts"), plain));
    EXPECT_EQ(plain, Narrow(target));
    // Another nonce gives another key: no plain text comes out.
    std::string other;
    // A wrong nonce still decrypts successfully, only to different bytes, so success alone does
    // not show the nonce was right.
    ASSERT_TRUE(DecryptTarget(kKey, "other", *request.Param("hosts"), other));
    EXPECT_NE(other, plain);
  }
  std::string plain;
  // Empty or non-base64 ciphertext, a short key and an empty nonce are refused.
  EXPECT_FALSE(DecryptTarget(kKey, "n", "", plain));
  EXPECT_FALSE(DecryptTarget(kKey, "n", "not base64!", plain));
  EXPECT_FALSE(DecryptTarget("short", "n", "Zm9v", plain));
  EXPECT_FALSE(DecryptTarget(kKey, "", "Zm9v", plain));
}

TEST(ServiceRequest, SplitBatch) {
  EXPECT_EQ(SplitBatch("a/b/c/"), (std::vector<std::string>{"a", "b", "c"}));
  // Empty items from doubled or trailing slashes are dropped.
  EXPECT_EQ(SplitBatch("a//b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitBatch("").empty());
  EXPECT_TRUE(SplitBatch("///").empty());
}

}  // namespace
}  // namespace zuvserver
