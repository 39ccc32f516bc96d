// submit: GET /0.4/submit?id=I&nonce=N&target=T&testimony_0=80&testimony_2=35&lang=..
// &version=..&auth=MAC, signed, target encrypted. Stores each testimony (application 0..5,
// value 0..100) for the witness and answers <submit/>.
#include <charconv>

#include "server/Endpoints.h"
#include "server/Ratings.h"

namespace zuvserver {

namespace {

class SubmitEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "submit"; }
  const char* Path() const override { return "/0.4/submit"; }

  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    Identity identity;
    Answer refusal;
    std::string target;
    // On false, the refusal it filled in is returned unchanged. On true, `identity` is the signer
    // and `target` holds the parameter's value.
    if (!ReadSignedParam(request, context.storage, "target", identity, target, refusal)) return refusal;
    std::vector<Testimony> testimonies;
    // Each of testimony_0..testimony_5 is optional; only those present are kept.
    for (int application = 0; application <= 5; ++application) {
      const std::string* text = request.Param("testimony_" + std::to_string(application));
      if (!text) continue;
      int value = -1;
      // The text must be entirely a decimal number from 0 to 100. "80" passes, while "80x" (text
      // left over), "101" and "-1" are refused with 400. Any bad value refuses the whole request
      // before anything is stored.
      auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
      if (error != std::errc() || end != text->data() + text->size() || value < 0 || value > 100) {
        return Refuse(400, "bad testimony");
      }
      testimonies.push_back({identity.id, target, application, value});
    }
    // All testimonies are stored in one transaction, so either every one is kept or none is. A
    // request with no testimonies stores nothing and still answers <submit/>.
    bool stored = context.storage.Transaction([&] {
      for (const Testimony& t : testimonies) {
        if (!context.storage.AddTestimony(t)) return false;
      }
      return true;
    });
    return stored ? XmlAnswer("<submit/>") : Refuse(500, "cannot store");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeSubmitEndpoint() { return std::make_unique<SubmitEndpoint>(); }

}  // namespace zuvserver
