// link: GET /0.4/link?id=I&nonce=N&hosts=H&lang=..&version=..&auth=MAC, signed, the batch
// "a/b/c/" encrypted. Answers one target per host, indexed in batch order:
//   <link nonce="N"><target index="0">...</target><target index="1">...</target></link>
#include "server/Endpoints.h"
#include "server/Ratings.h"

namespace zuvserver {

namespace {

// Limits on the decrypted batch: its length in characters and the number of hosts it splits into;
// exceeding either gives 400.
constexpr size_t kMaxHosts = 100;
constexpr size_t kMaxBatch = 4096;

class LinkEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "link"; }
  const char* Path() const override { return "/0.4/link"; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    Identity identity;
    Answer refusal;
    std::string batch;
    // Signature, nonce and decryption of "hosts" are all checked before any size limit, so an
    // oversized batch still uses up its nonce.
    if (!ReadSignedParam(request, context.storage, "hosts", identity, batch, refusal)) return refusal;
    std::vector<std::string> hosts = SplitBatch(batch);
    if (batch.size() > kMaxBatch || hosts.size() > kMaxHosts) return Refuse(400, "batch too large");
    // The nonce parameter is known to be present here because VerifySigned refuses a request
    // without one; it is echoed in the root element.
    std::string body = "<link nonce=\"" + XmlEscape(*request.Param("nonce")) + "\">";
    // Each target carries its position in the batch, counted from 0, as its index attribute.
    for (size_t k = 0; k < hosts.size(); ++k) body += TargetElement(context.storage, identity.id, hosts[k], k);
    return XmlAnswer(body + "</link>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeLinkEndpoint() { return std::make_unique<LinkEndpoint>(); }

}  // namespace zuvserver
