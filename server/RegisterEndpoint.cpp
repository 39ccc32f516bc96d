// register: GET /0.4/register?nonce=N&eid=E&lang=..&version=.. over TLS, unsigned. Issues a
// new witness identity and answers <register id=".." key=".."/>.
#include "server/Endpoints.h"
#include "server/Storage.h"
#include "server/Tokens.h"

namespace zuvserver {

namespace {

class RegisterEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "register"; }
  const char* Path() const override { return "/0.4/register"; }
  // Over plain HTTP, Serve answers 404 before Handle runs, so the key below travels only over TLS.
  bool HttpsOnly() const override { return true; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    const std::string* nonce = request.Param("nonce");
    const std::string* eid = request.Param("eid");
    // The nonce need only be present and non-empty; the extension identifier must be 40 lowercase
    // hex digits.
    if (!nonce || nonce->empty() || !eid || !IsLowerHex(*eid, 40)) return Refuse(400, "nonce and eid required");
    Identity identity = NewIdentity();
    // The new identity is stored with no user linked. If storing fails, the answer is 500 and the
    // issued identity and key are never sent.
    if (!context.storage.AddIdentity(identity, *eid, std::nullopt)) return Refuse(500, "cannot store");
    return XmlAnswer("<register id=\"" + XmlEscape(identity.id) + "\" key=\"" + identity.key + "\"/>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeRegisterEndpoint() { return std::make_unique<RegisterEndpoint>(); }

}  // namespace zuvserver
