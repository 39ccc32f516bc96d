/*
 * Reads the add-on's cookies from a Cookie header, checks the MAC they carry against the stored
 * identity key, and decides who the visitor is. ParseCookies splits the header, Proves checks the
 * MAC in constant time, and RecogniseVisitor combines a session cookie with a proven identity,
 * writing identity links and primary identities to Storage along the way. ExchangeCookies runs
 * that same recognition, storage writes included, and keeps only the Set-Cookie values.
 */
#include "server/SiteCookies.h"

#include <openssl/crypto.h>

#include "server/ServiceRequest.h"
#include "server/Storage.h"
#include "service/ZUVCrypto.h"

namespace zuvserver {

namespace {

// Only blanks and tabs are trimmed; an all-blank text becomes empty.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether `auth` is the MAC of the identity and nonce under the identity's key.
bool Proves(const Identity& identity, const std::string& nonce, const std::string& auth) {
  unsigned char key[20], mac[kZUVDigestSize], sent[kZUVDigestSize];
  // Both the stored key and the sent MAC must be 40 lowercase hex digits, or the cookies prove
  // nothing.
  if (!WitnessKeyBytes(identity.key, key) || !WitnessKeyBytes(auth, sent)) return false;
  std::string text = CookieAuthText(identity.id, nonce);
  bool ok = ZUVHmacSha1(key, sizeof key, text.data(), text.size(), mac) && CRYPTO_memcmp(mac, sent, sizeof mac) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

}  // namespace

// No separator: id "u1" with nonce "n9" is signed as "u1n9".
std::string CookieAuthText(const std::string& id, const std::string& nonce) { return id + nonce; }

std::map<std::string, std::string> ParseCookies(const std::string& header) {
  std::map<std::string, std::string> cookies;
  size_t start = 0;
  // Pieces without '=' are skipped. Because emplace keeps the first value, "a=1; a=2" yields a=1.
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    std::string pair = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos) cookies.emplace(Trim(pair.substr(0, eq)), Trim(pair.substr(eq + 1)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return cookies;
}

SiteVisitor RecogniseVisitor(Storage& storage, const std::string& cookieHeader) {
  SiteVisitor visitor;
  std::map<std::string, std::string> cookies = ParseCookies(cookieHeader);
  auto session = cookies.find("session"), id = cookies.find("id"), nonce = cookies.find("nonce"),
       auth = cookies.find("auth");
  std::optional<int64_t> sessionUser = session != cookies.end() ? storage.UserOfSession(session->second) : std::nullopt;
  std::optional<Identity> identity;
  // All three cookies and a non-empty nonce are needed; an unknown identity or a wrong MAC leaves
  // no identity.
  if (id != cookies.end() && nonce != cookies.end() && auth != cookies.end() && !nonce->second.empty()) {
    identity = storage.FindIdentity(id->second);
    if (identity && !Proves(*identity, nonce->second, auth->second)) identity.reset();
  }
  visitor.user = sessionUser;
  if (identity) {
    visitor.provenIdentity = identity->id;
    // Linking comes before the owner lookup below, so a link made here can sign the visitor in on
    // this same request.
    if (sessionUser) storage.LinkIdentity(identity->id, *sessionUser);
    std::optional<int64_t> owner = storage.UserOfIdentity(identity->id);
    // An identity owned by another account than the session's leaves the session user in place,
    // with byAddon false.
    if (owner && (!sessionUser || *owner == *sessionUser)) {
      std::optional<Identity> primary = storage.PrimaryIdentity(*owner);
      // An account without a primary identity takes the proven one as its primary.
      if (!primary && storage.SetPrimaryIdentity(*owner, identity->id)) primary = identity;
      if (primary) {
        visitor.user = owner;
        visitor.byAddon = true;
        visitor.setCookies.push_back("authid=" + identity->id + "; Path=/");
        // When the proven identity is not the primary one, the add-on is asked to switch to the
        // primary.
        if (primary->id != identity->id) {
          visitor.reload = primary->id;
          visitor.setCookies.push_back("reload=" + primary->id + "; Path=/");
        }
      }
    }
  }
  // An account without a stored name shows an empty name.
  if (visitor.user) visitor.userName = storage.UserName(*visitor.user).value_or(std::string());
  return visitor;
}

std::vector<std::string> ExchangeCookies(Storage& storage, const std::string& cookieHeader) {
  return RecogniseVisitor(storage, cookieHeader).setCookies;
}

}  // namespace zuvserver
