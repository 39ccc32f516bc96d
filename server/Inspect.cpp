/*
 * Prints the storage list named by `what` to `out`, one record per line, with tab-separated fields
 * in the order each loop writes them.
 */
#include "server/Inspect.h"

#include "server/Storage.h"

namespace zuvserver {

bool ListData(Storage& storage, const std::string& what, std::ostream& out) {
  if (what == "users") {
    for (const auto& [name, primary] : storage.ListUsers()) out << name << '\t' << primary << '\n';
  } else if (what == "identities") {
    // Identities are printed without their keys.
    for (const auto& [id, eid, user] : storage.ListIdentities()) out << id << '\t' << eid << '\t' << user << '\n';
  } else if (what == "ratings") {
    for (const auto& [target, r] : storage.AllRatings()) {
      out << target << '\t' << r.application << '\t' << r.reputation << '\t' << r.confidence << '\n';
    }
  } else if (what == "testimonies") {
    for (const Testimony& t : storage.AllTestimonies()) {
      out << t.witness << '\t' << t.target << '\t' << t.application << '\t' << t.value << '\n';
    }
  } else if (what == "errors") {
    for (const ErrorReport& e : storage.Errors()) {
      out << e.function << '\t' << e.file << '\t' << e.line << '\t' << e.lang << '\t' << e.version << '\n';
    }
  } else {
    // An unknown name writes nothing and returns false, leaving the report to the caller.
    return false;
  }
  return true;
}

}  // namespace zuvserver
