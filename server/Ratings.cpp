#include "server/Ratings.h"

#include <map>

namespace zuvserver {

namespace {

// The parent domain of `target` ("b.c" for "a.b.c"); empty when only one label or two
// (never rates a whole top-level domain for its children).
std::string Parent(const std::string& target) {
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
  for (std::string parent = Parent(target); ratings.empty() && !parent.empty(); parent = Parent(parent)) {
    ratings = storage.Ratings(parent);
    inherited = !ratings.empty();
  }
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

std::string MessageElements(Storage& storage) {
  std::string elements;
  for (const Message& m : storage.Messages()) {
    elements += "<message id=\"" + XmlEscape(m.id) + "\" type=\"" + XmlEscape(m.type) + "\" target=\"" +
                XmlEscape(m.target) + "\"";
    if (!m.url.empty()) elements += " url=\"" + XmlEscape(m.url) + "\"";
    if (!m.version.empty()) elements += " version=\"" + XmlEscape(m.version) + "\"";
    if (!m.than.empty()) elements += " than=\"" + XmlEscape(m.than) + "\"";
    elements += ">" + XmlEscape(m.text) + "</message>";
  }
  return elements;
}

bool DecryptParam(const ServiceRequest& request, const Identity& identity, const char* name, std::string& plain,
                  Answer& refusal) {
  const std::string* nonce = request.Param("nonce");
  const std::string* encrypted = request.Param(name);
  if (!nonce || !encrypted || !DecryptTarget(identity.key, *nonce, *encrypted, plain)) {
    refusal = Refuse(400, std::string(name) + " does not decrypt");
    return false;
  }
  return true;
}

}  // namespace zuvserver
