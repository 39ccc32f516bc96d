// The web site's side of the cookie exchange with the add-on. The add-on writes "id",
// "nonce" and "auth" (and "accessible"); "auth" is the hex HMAC-SHA1, under the identity's
// witness key, of the identity followed directly by the nonce. Cookies that prove an identity
// sign the visitor in without a password once that identity is linked to an account: a
// logged-in visitor's proven identity is linked to the account (the first one linked becomes
// the account's primary identity), and a proven, linked identity gets "authid" set to it, and
// "reload" set to the account's primary identity when that is another one, which the add-on
// then loads. Cookies that prove nothing (an unknown identity, a wrong MAC) sign no one in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zuvserver {

class Storage;

// The text whose MAC the "auth" cookie carries.
std::string CookieAuthText(const std::string& id, const std::string& nonce);

// "a=b; c=d" as a map; later duplicates are ignored.
std::map<std::string, std::string> ParseCookies(const std::string& header);

// Who sends a request, as the site sees it.
struct SiteVisitor {
  std::string provenIdentity;   // the identity the add-on's cookies prove; empty: none
  std::optional<int64_t> user;  // the signed-in account, by the add-on or by a session
  std::string userName;
  bool byAddon = false;         // the add-on's cookies signed the visitor in
  std::string reload;           // the identity the add-on is asked to load; empty: none
  std::vector<std::string> setCookies;  // what the site answers with
};

// Recognises the visitor of a request carrying `cookieHeader`, linking a logged-in visitor's
// proven identity to the account.
SiteVisitor RecogniseVisitor(Storage& storage, const std::string& cookieHeader);

// The Set-Cookie values the site answers a request carrying `cookieHeader` with.
std::vector<std::string> ExchangeCookies(Storage& storage, const std::string& cookieHeader);

}  // namespace zuvserver
