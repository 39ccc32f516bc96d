// error: GET /error?function=F&file=N&line=L&lang=..&version=.., unsigned, fire and forget.
// Records the report; answers <error/>, which the add-on ignores.
#include <charconv>

#include "server/Endpoints.h"
#include "server/Storage.h"

namespace zuvserver {

namespace {

// True only when the whole text is a decimal int. Null, empty, trailing characters ("12x"), a
// leading "+" or space, and values outside int all fail.
bool ParseInt(const std::string* text, int& value) {
  if (!text || text->empty()) return false;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  return error == std::errc() && end == text->data() + text->size();
}

class ErrorEndpoint : public Endpoint {
 public:
  const char* Name() const override { return "error"; }
  const char* Path() const override { return "/error"; }

  // File and line are written into the report while being checked. Lang and version are optional
  // and keep the report's defaults when absent. A failed store gives 500, not 400.
  Answer Handle(const ServiceRequest& request, EndpointContext& context) override {
    ErrorReport report;
    const std::string* function = request.Param("function");
    if (!function || function->empty() || !ParseInt(request.Param("file"), report.file) ||
        !ParseInt(request.Param("line"), report.line)) {
      return Refuse(400, "function, file and line required");
    }
    report.function = *function;
    if (const std::string* lang = request.Param("lang")) report.lang = *lang;
    if (const std::string* version = request.Param("version")) report.version = *version;
    if (!context.storage.AddError(report)) return Refuse(500, "cannot store");
    return XmlAnswer("<error/>");
  }
};

}  // namespace

std::unique_ptr<Endpoint> MakeErrorEndpoint() { return std::make_unique<ErrorEndpoint>(); }

}  // namespace zuvserver
