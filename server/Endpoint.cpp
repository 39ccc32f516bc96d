// The endpoint table and the helpers the endpoints share.
#include "server/Endpoint.h"

#include <ctime>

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

namespace {

// How long a signed request's nonce is remembered. The add-on's nonce is a digest that
// carries no time the service could check, so only remembering it stops a replay; a month
// outlives anything a replayed request could still be good for.
constexpr int64_t kNonceWindowSeconds = 30 * 24 * 3600;

}  // namespace

bool VerifySigned(const ServiceRequest& request, Storage& storage, Identity& identity, Answer& refusal) {
  const std::string* id = request.Param("id");
  std::optional<Identity> found;
  if (id && !id->empty()) found = storage.FindIdentity(*id);
  if (!found || !request.VerifyMac(found->key)) {
    refusal = Refuse(403, "bad signature");
    return false;
  }
  const std::string* nonce = request.Param("nonce");
  if (!nonce || !IsLowerHex(*nonce, 40)) {
    refusal = Refuse(400, "bad nonce");
    return false;
  }
  bool fresh = false;
  if (!storage.UseNonce(found->id, *nonce, static_cast<int64_t>(std::time(nullptr)), kNonceWindowSeconds, fresh)) {
    refusal = Refuse(500, "cannot store");
    return false;
  }
  if (!fresh) {
    refusal = Refuse(403, "nonce already used");
    return false;
  }
  identity = *found;
  return true;
}

}  // namespace zuvserver
