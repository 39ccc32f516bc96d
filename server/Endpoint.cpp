// The endpoint table and the helpers the endpoints share.
#include "server/Endpoint.h"

#include "server/Endpoints.h"
#include "server/Storage.h"

namespace zuvserver {

std::vector<std::unique_ptr<Endpoint>> MakeEndpoints() {
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  endpoints.push_back(MakeRegisterEndpoint());
  endpoints.push_back(MakeReloadEndpoint());
  endpoints.push_back(MakeErrorEndpoint());
  endpoints.push_back(MakeQueryEndpoint());
  endpoints.push_back(MakeLinkEndpoint());
  endpoints.push_back(MakeSubmitEndpoint());
  endpoints.push_back(MakeUpdateEndpoint());
  endpoints.push_back(MakeSiteEndpoint());
  return endpoints;
}

Answer XmlAnswer(const std::string& element) {
  return Answer{200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + element + "\n", "text/xml"};
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

Answer Refuse(int status, const std::string& reason) { return Answer{status, reason + "\n", "text/plain"}; }

bool VerifySigned(const ServiceRequest& request, Storage& storage, Identity& identity, Answer& refusal) {
  const std::string* id = request.Param("id");
  std::optional<Identity> found;
  if (id && !id->empty()) found = storage.FindIdentity(*id);
  if (!found || !request.VerifyMac(found->key)) {
    refusal = Refuse(403, "bad signature");
    return false;
  }
  identity = *found;
  return true;
}

}  // namespace zuvserver
