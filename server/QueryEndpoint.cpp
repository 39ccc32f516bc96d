// query: GET /0.4/query?id=I&nonce=N&target=T&lang=..&version=..&auth=MAC, signed, target
// encrypted. Answers
//   <query nonce="N"><target><application .../>...</target><message .../>...<user .../>...
//   <status level=".."/></query>
#include "server/Endpoints.h"
#include "server/Ratings.h"

namespace zuvserver {

namespace {

// The longest decrypted target accepted, in characters; it is checked only after the signature,
// nonce and decryption succeed.
constexpr size_t kMaxTarget = 511;

class QueryEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "query"; }
  const char* Path() const override { return "/0.4/query"; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    Identity identity;
    Answer refusal;
    std::string target;
    if (!ReadSignedParam(request, context.storage, "target", identity, target, refusal)) return refusal;
    if (target.size() > kMaxTarget) return Refuse(400, "target too long");
    // A single target gets no index. The parts come in a fixed order: ratings with this witness's
    // testimonies, the notices for everyone and then the site's, the site's user lines, and the
    // status keyed to the caller.
    return XmlAnswer("<query nonce=\"" + XmlEscape(*request.Param("nonce")) + "\">" +
                     TargetElement(context.storage, identity.id, target, std::nullopt) +
                     MessageElements(context.storage, target) +
                     UserElements(context.storage, target) + StatusElement(context.storage, identity) + "</query>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeQueryEndpoint() { return std::make_unique<QueryEndpoint>(); }

}  // namespace zuvserver
