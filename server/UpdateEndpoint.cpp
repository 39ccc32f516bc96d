// update: GET /msie_2.xml?id=I&nonce=N&lang=..&version=.., unsigned. Answers
//   <update><msie version="20090130" url=".."/><search name=".." ...><pre re=".." match=".."/>
//   </search>...<shared level="1" domains="a,b"/>...</update>
#include "server/Endpoints.h"
#include "server/Storage.h"

namespace zuvserver {

namespace {

// An empty value leaves the attribute out entirely rather than writing name="".
void Attribute(std::string& element, const char* name, const std::string& value) {
  if (!value.empty()) element += std::string(" ") + name + "=\"" + XmlEscape(value) + "\"";
}

std::string SearchElement(const SearchRule& rule) {
  std::string element = "<search";
  Attribute(element, "name", rule.name);
  Attribute(element, "display", rule.display);
  Attribute(element, "url", rule.url);
  Attribute(element, "urlign", rule.urlign);
  Attribute(element, "ign", rule.ign);
  Attribute(element, "js", rule.js);
  Attribute(element, "prestyle", rule.prestyle);
  Attribute(element, "poststyle", rule.poststyle);
  Attribute(element, "style", rule.style);
  // The remove flag is written only when true; otherwise the attribute is absent.
  if (rule.remove) element += " remove=\"true\"";
  element += ">";
  // Each pre pair becomes an empty child element; the pattern is escaped, and the match is written
  // as a plain decimal integer.
  for (const auto& [re, match] : rule.pre) {
    element += "<pre re=\"" + XmlEscape(re) + "\" match=\"" + std::to_string(match) + "\"/>";
  }
  return element + "</search>";
}

class UpdateEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "update"; }
  const char* Path() const override { return "/msie_2.xml"; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    const std::string* nonce = request.Param("nonce");
    // id only needs to be present (it may be empty), while nonce must be non-empty; neither value
    // is checked further or echoed, and the answer carries no signature.
    if (!request.Param("id") || !nonce || nonce->empty()) return Refuse(400, "id and nonce required");
    Storage& storage = context.storage;
    // Stored settings override the defaults: version 20090130, and a URL made of the site base
    // followed by "download/".
    std::string body = "<update><msie version=\"" + XmlEscape(storage.Setting("update_version", "20090130")) +
                       "\" url=\"" + XmlEscape(storage.Setting("update_url", context.siteBase + "download/")) +
                       "\"/>";
    // All search elements come before any shared element, each group in the order Storage returns
    // it.
    for (const SearchRule& rule : storage.SearchRules()) body += SearchElement(rule);
    for (const auto& [level, domains] : storage.Shared()) {
      body += "<shared level=\"" + std::to_string(level) + "\" domains=\"" + XmlEscape(domains) + "\"/>";
    }
    return XmlAnswer(body + "</update>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeUpdateEndpoint() { return std::make_unique<UpdateEndpoint>(); }

}  // namespace zuvserver
