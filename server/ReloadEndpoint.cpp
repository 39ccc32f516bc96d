// reload: GET /0.4/reload?id=I&nonce=N&reload=R&eid=E&lang=..&version=..&auth=MAC over TLS.
// The web site asks an add-on to reload (its "reload" cookie) when the add-on's identity is
// linked to a user whose primary identity is another one; R names that primary identity.
// The caller must be linked to the same user. Answers <reload id=".." key=".."/>.
#include "server/Endpoints.h"
#include "server/Storage.h"

namespace zuvserver {

namespace {

class ReloadEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "reload"; }
  const char* Path() const override { return "/0.4/reload"; }
  bool HttpsOnly() const override { return true; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    Identity caller;
    Answer refusal;
    if (!VerifySigned(request, context.storage, caller, refusal)) return refusal;
    const std::string* nonce = request.Param("nonce");
    const std::string* reload = request.Param("reload");
    const std::string* eid = request.Param("eid");
    if (!nonce || nonce->empty() || !reload || !eid || eid->empty()) {
      return Refuse(400, "nonce, reload and eid required");
    }
    std::optional<int64_t> user = context.storage.UserOfIdentity(caller.id);
    std::optional<Identity> primary = user ? context.storage.PrimaryIdentity(*user) : std::nullopt;
    if (!primary || primary->id != *reload) return Refuse(403, "not this account's identity");
    return XmlAnswer("<reload id=\"" + XmlEscape(primary->id) + "\" key=\"" + primary->key + "\"/>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeReloadEndpoint() { return std::make_unique<ReloadEndpoint>(); }

}  // namespace zuvserver
