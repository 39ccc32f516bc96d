/*
 * Keeps the armed faults by endpoint name behind one mutex and parses them from control
 * parameters. It also carries out the two faults the request path cannot do itself: rewriting an
 * answer body and cutting a connection. Take is called once per request and counts a fault down,
 * MangleAnswer runs on the body after the work, and DropConnection replaces any answer.
 */
#include "server/Faults.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdlib>
#include <regex>

namespace zuvserver {

void FaultTable::Set(const std::string& endpoint, const Fault& fault) {
  std::lock_guard lock(mutex_);
  // A count of 0 disarms; any other count, negative included, replaces whatever was armed under
  // that name.
  if (fault.count == 0) {
    faults_.erase(endpoint);
  } else {
    faults_[endpoint] = fault;
  }
}

void FaultTable::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::Take(const std::string& endpoint) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(endpoint);
  // An endpoint's own fault hides the "*" one; the wildcard applies only when the endpoint has
  // none.
  if (it == faults_.end()) it = faults_.find("*");
  if (it == faults_.end()) return std::nullopt;
  Fault fault = it->second;
  // The copy is taken before the countdown, so the last hit still returns the fault. A count of 1
  // is removed on its first Take, and a negative count is never counted down.
  if (it->second.count > 0 && --it->second.count == 0) faults_.erase(it);
  return fault;
}

bool FaultTable::FromParams(const std::map<std::string, std::string>& params, Fault& fault) {
  fault = Fault{};
  for (const auto& [name, value] : params) {
    int number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    bool isNumber = !value.empty() && error == std::errc() && end == value.data() + value.size();
    // The endpoint name is not part of the fault and may be any text; every other parameter must
    // be a whole decimal number.
    if (name == "endpoint") continue;
    if (!isNumber) return false;
    // A status or delay out of range falls through to the final else and rejects the whole fault,
    // e.g. status=700 or delay_ms=90000.
    if (name == "status" && number >= 100 && number <= 599) {
      fault.status = number;
    } else if (name == "delay_ms" && number >= 0 && number <= 60000) {
      fault.delayMs = number;
    } else if (name == "count") {
      fault.count = number;
    } else if (name == "drop") {
      fault.drop = number != 0;
    } else if (name == "malformed") {
      fault.malformed = number != 0;
    } else if (name == "empty") {
      fault.empty = number != 0;
    } else if (name == "no_nonce") {
      fault.noNonce = number != 0;
    } else {
      return false;
    }
  }
  return true;
}

void MangleAnswer(const Fault& fault, std::string& body) {
  if (fault.noNonce) {
    static const std::regex kNonce(R"( nonce="[^"]*")");
    body = std::regex_replace(body, kNonce, "", std::regex_constants::format_first_only);
  }
  if (fault.malformed) {
    // Half the answer and an unclosed tag: no parser takes this.
    body = body.substr(0, body.size() / 2) + "<<";
  }
  if (fault.empty) body.clear();
}

namespace {

int Port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

}  // namespace

void DropConnection(int localPort, int remotePort) {
  // The HTTP library does not hand out its sockets; find ours among the open descriptors.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which parse to no number, and the descriptor the directory listing
    // itself holds open.
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    // shutdown rather than close leaves the descriptor open, so its owner can still close it.
    if (Port(local) == localPort && Port(peer) == remotePort) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  ::closedir(dir);
}

}  // namespace zuvserver
