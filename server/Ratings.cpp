/*
 * Builds the XML fragments of query and link answers from storage, plus the steps that open a
 * signed request's encrypted parameter. Targets, site notices and user lines share one lookup
 * rule: try the name itself, then each parent from Parent in turn, and stop at the first that has
 * entries. ReadSignedParam yields the verified identity that TargetElement and StatusElement then
 * use.
 */
#include "server/Ratings.h"

#include <openssl/crypto.h>

#include <map>

#include "service/ZUVCrypto.h"

namespace zuvserver {

namespace {

// The parent domain of `target` ("b.c" for "a.b.c"); empty when only one label or two
// (never rates a whole top-level domain for its children).
std::string Parent(const std::string& target) {
  // E.g. "x.a.b" gives "a.b", and "a.b" gives empty because "b" has no dot, so a walk up from
  // "x.a.b" ends after "a.b".
  size_t dot = target.find('.');
  if (dot == std::string::npos) return {};
  std::string parent = target.substr(dot + 1);
  return parent.find('.') == std::string::npos ? std::string() : parent;
}

}  // namespace

std::string TargetElement(Storage& storage, const std::string& witness, const std::string& target,
                          std::optional<size_t> index) {
  std::vector<Rating> ratings = storage.Ratings(target);
  bool inherited = false;
  // The walk stops at the first parent with ratings. inherited becomes true only then, so a target
  // with ratings of its own never gets the mark.
  for (std::string parent = Parent(target); ratings.empty() && !parent.empty(); parent = Parent(parent)) {
    ratings = storage.Ratings(parent);
    inherited = !ratings.empty();
  }
  // Keyed by application number, so elements come out in ascending order and a later rating for
  // the same application replaces an earlier one. A testimony alone gives an element with only t.
  std::map<int, std::string> applications;
  for (const Rating& r : ratings) {
    applications[r.application] = " r=\"" + std::to_string(r.reputation) + "\" c=\"" + std::to_string(r.confidence) +
                                  "\"" + (inherited ? " inherited=\"1\"" : "");
  }
  for (const auto& [application, value] : storage.LatestTestimonies(witness, target)) {
    applications[application] += " t=\"" + std::to_string(value) + "\"";
  }

  std::string element = "<target";
  if (index) element += " index=\"" + std::to_string(*index) + "\"";
  element += ">";
  for (const auto& [application, attributes] : applications) {
    element += "<application name=\"" + std::to_string(application) + "\"" + attributes + "/>";
  }
  return element + "</target>";
}

std::string MessageElements(Storage& storage, const std::string& target) {
  std::vector<Message> messages = storage.Messages();
  // With an empty target, only the notices for everyone are given.
  if (!target.empty()) {
    std::vector<Message> own = storage.SiteMessages(target);
    for (std::string parent = Parent(target); own.empty() && !parent.empty(); parent = Parent(parent)) {
      own = storage.SiteMessages(parent);
    }
    messages.insert(messages.end(), own.begin(), own.end());
  }
  std::string elements;
  for (const Message& m : messages) {
    elements += "<message id=\"" + XmlEscape(m.id) + "\" type=\"" + XmlEscape(m.type) + "\" target=\"" +
                XmlEscape(m.target) + "\"";
    if (!m.url.empty()) elements += " url=\"" + XmlEscape(m.url) + "\"";
    if (!m.version.empty()) elements += " version=\"" + XmlEscape(m.version) + "\"";
    if (!m.than.empty()) elements += " than=\"" + XmlEscape(m.than) + "\"";
    elements += ">" + XmlEscape(m.text) + "</message>";
  }
  return elements;
}

std::string UserElements(Storage& storage, const std::string& target) {
  std::vector<UserLine> lines = storage.UserLines(target);
  for (std::string parent = Parent(target); lines.empty() && !parent.empty(); parent = Parent(parent)) {
    lines = storage.UserLines(parent);
  }
  std::string elements;
  for (const UserLine& u : lines) {
    elements += "<user";
    // Empty values leave their attribute out, and a negative length leaves out length.
    auto attribute = [&elements](const char* name, const std::string& value) {
      if (!value.empty()) elements += std::string(" ") + name + "=\"" + XmlEscape(value) + "\"";
    };
    attribute("icon", u.icon);
    attribute("bar", u.bar);
    if (u.length >= 0) attribute("length", std::to_string(u.length));
    attribute("label", u.label);
    attribute("url", u.url);
    attribute("text", u.text);
    attribute("notice", u.notice);
    elements += "/>";
  }
  return elements;
}

std::string StatusElement(Storage& storage, const Identity& identity) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = storage.Setting("status_prefix", "zuv-status:") +
                     (storage.UserOfIdentity(identity.id) ? "registered" : "unregistered");
  unsigned char key[20], mac[kZUVDigestSize];
  // When the key bytes or the MAC cannot be made, an empty string is returned and the answer
  // carries no status element.
  if (!WitnessKeyBytes(identity.key, key) || !ZUVHmacSha1(key, sizeof key, text.data(), text.size(), mac)) return {};
  OPENSSL_cleanse(key, sizeof key);
  std::string level;
  // Two lowercase hex digits per byte, high half first: 0xa3 gives "a3", so the level is twice
  // kZUVDigestSize characters long.
  for (unsigned char b : mac) {
    level += kDigits[b >> 4];
    level += kDigits[b & 15];
  }
  return "<status level=\"" + level + "\"/>";
}

bool DecryptParam(const ServiceRequest& request, const Identity& identity, const char* name, std::string& plain,
                  Answer& refusal) {
  const std::string* nonce = request.Param("nonce");
  const std::string* encrypted = request.Param(name);
  // The request's nonce goes into the decryption together with the witness key. A missing
  // parameter and a failed decryption give the same 400, which names the parameter.
  if (!nonce || !encrypted || !DecryptTarget(identity.key, *nonce, *encrypted, plain)) {
    refusal = Refuse(400, std::string(name) + " does not decrypt");
    return false;
  }
  return true;
}

bool ReadSignedParam(const ServiceRequest& request, Storage& storage, const char* name,
                     Identity& identity, std::string& plain, Answer& refusal) {
  // Short-circuit order means nothing is decrypted unless the signature holds and the nonce is
  // fresh. VerifySigned uses the nonce up first, so resending a request that failed to decrypt is
  // refused as a used nonce.
  return VerifySigned(request, storage, identity, refusal) &&
         DecryptParam(request, identity, name, plain, refusal);
}

}  // namespace zuvserver
