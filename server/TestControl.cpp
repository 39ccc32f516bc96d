/*
 * Dispatches test-control requests by path. Stats is answered first, so it works for any method;
 * every other command needs POST. Those commands arm or clear faults in the shared FaultTable, or
 * write ratings, messages, settings and shared-domain rows through Storage. Each command checks
 * its query parameters and answers 400 on bad input, 500 when storage refuses, and the fixed 200
 * "ok" answer otherwise.
 */
#include "server/TestControl.h"

#include <charconv>

#include "server/Faults.h"
#include "server/Storage.h"

namespace zuvserver {

namespace {

const Answer kOk{200, "ok\n", "text/plain"};

// A missing parameter reads as an empty string, so a parameter given empty looks the same as one
// left out; callers test for emptiness, not presence.
std::string Value(const std::map<std::string, std::string>& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// Accepts only a whole decimal integer within [low, high]. For example, "12x" fails the end check,
// an empty value fails, and "150" with high 99 parses but fails the range check.
bool Number(const std::map<std::string, std::string>& params, const char* name, int low, int high, int& value) {
  std::string text = Value(params, name);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

Answer TestControl::Handle(const std::string& method, const std::string& path,
                           const std::map<std::string, std::string>& params) {
  if (path == "/_control/stats") return Answer{200, stats_(), "text/plain"};
  // Any non-POST request to the remaining paths gets 404, the same answer as an unknown path.
  if (method != "POST") return Refuse(404, "not found");
  if (path == "/_control/fault") return Fault(params);
  if (path == "/_control/reset") {
    faults_.Clear();
    return kOk;
  }
  if (path == "/_control/rating") return AddRating(params);
  if (path == "/_control/message") return AddMessage(params);
  if (path == "/_control/messages/clear") return storage_.ClearMessages() ? kOk : Refuse(500, "cannot store");
  if (path == "/_control/setting") {
    std::string name = Value(params, "name");
    // Only these three setting names can be written; any other name, including an empty one, is
    // refused.
    if (name != "update_version" && name != "update_url" && name != "status_prefix") return Refuse(400, "bad setting");
    return storage_.SetSetting(name, Value(params, "value")) ? kOk : Refuse(500, "cannot store");
  }
  if (path == "/_control/shared") {
    int level = 0;
    // The level must be 0..99 and the domains text must not be empty; the domains text is stored
    // as given, without being split.
    if (!Number(params, "level", 0, 99, level) || Value(params, "domains").empty()) return Refuse(400, "bad shared");
    return storage_.AddShared(level, Value(params, "domains")) ? kOk : Refuse(500, "cannot store");
  }
  return Refuse(404, "not found");
}

Answer TestControl::Fault(const std::map<std::string, std::string>& params) {
  zuvserver::Fault fault;
  std::string endpoint = Value(params, "endpoint");
  // Both a named endpoint and a fault accepted by FaultTable::FromParams from the same parameters
  // are needed before the table is changed.
  if (endpoint.empty() || !FaultTable::FromParams(params, fault)) return Refuse(400, "bad fault");
  faults_.Set(endpoint, fault);
  return kOk;
}

Answer TestControl::AddRating(const std::map<std::string, std::string>& params) {
  Rating rating;
  std::string target = Value(params, "target");
  // The application must be 0..5, and reputation and confidence 0..100; the first check that fails
  // refuses the whole rating.
  if (target.empty() || !Number(params, "application", 0, 5, rating.application) ||
      !Number(params, "r", 0, 100, rating.reputation) || !Number(params, "c", 0, 100, rating.confidence)) {
    return Refuse(400, "bad rating");
  }
  return storage_.SetRating(target, rating) ? kOk : Refuse(500, "cannot store");
}

Answer TestControl::AddMessage(const std::map<std::string, std::string>& params) {
  // Positional initialisation, so the order must follow Message's fields; optional fields that are
  // absent stay empty.
  Message m{Value(params, "id"),      Value(params, "type"), Value(params, "target"), Value(params, "url"),
            Value(params, "version"), Value(params, "than"), Value(params, "text")};
  if (m.id.empty() || m.type.empty() || m.target.empty()) return Refuse(400, "id, type and target required");
  return storage_.AddMessage(m) ? kOk : Refuse(500, "cannot store");
}

}  // namespace zuvserver
