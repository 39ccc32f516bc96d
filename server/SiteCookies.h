// The web site's side of the cookie exchange with the add-on. The add-on writes "id",
// "nonce" and "auth" (and "accessible"); "auth" is the hex HMAC-SHA1, under the identity's
// witness key, of the identity followed directly by the nonce. When a logged-in visitor's
// cookies prove an identity, the site links it to the user's account, sets "authid" to it,
// and sets "reload" to the account's primary identity when that is another one (the first
// identity proved for an account becomes its primary one).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zuvserver {

class Storage;

// The text whose MAC the "auth" cookie carries.
std::string CookieAuthText(const std::string& id, const std::string& nonce);

// "a=b; c=d" as a map; later duplicates are ignored.
std::map<std::string, std::string> ParseCookies(const std::string& header);

// The Set-Cookie values the site answers a request carrying `cookieHeader` with.
std::vector<std::string> ExchangeCookies(Storage& storage, const std::string& cookieHeader);

}  // namespace zuvserver
