// reload: GET /0.4/reload?id=I&nonce=N&reload=R&eid=E&lang=..&version=..&auth=MAC over TLS.
// The reload value is the one the web site gave the logged-in user; the answer is the
// identity bound to that user's account, issued on the first reload:
// <reload id=".." key=".."/>.
#include "server/Endpoints.h"
#include "server/Storage.h"
#include "server/Tokens.h"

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
    std::optional<int64_t> user = context.storage.FindUserByReload(*reload);
    if (!user) return Refuse(403, "unknown reload value");

    std::optional<Identity> bound = context.storage.IdentityOfUser(*user);
    if (!bound) {
      bound = NewIdentity();
      if (!context.storage.AddIdentity(*bound, *eid, user)) return Refuse(500, "cannot store");
    }
    return XmlAnswer("<reload id=\"" + XmlEscape(bound->id) + "\" key=\"" + bound->key + "\"/>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeReloadEndpoint() { return std::make_unique<ReloadEndpoint>(); }

}  // namespace zuvserver
