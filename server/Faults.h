// Fault injection per endpoint, switched at run time by tests through the loopback-only
// control endpoint (POST /_control/fault?endpoint=E&...&count=N, only with --test-control).
//
// Faults that act before the work (status, drop) leave the data unchanged; faults on the
// answer (malformed, empty, no_nonce) come after the work, as an answer mangled on its way
// back would. A delay comes first and combines with any of them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zuvserver {

struct Fault {
  int status = 0;         // answer with this HTTP status and no body
  int delayMs = 0;        // wait this long first
  bool drop = false;      // close the connection without an answer
  bool malformed = false; // cut the answer so it is no well-formed XML
  bool empty = false;     // answer 200 with an empty body
  bool noNonce = false;   // leave the "nonce" attribute out of the answer's root element
  int count = 1;          // how many requests it hits; below 0: until cleared
};

class FaultTable {
 public:
  // Arms `fault` for the endpoint named `endpoint` ("*" for every endpoint); a count of 0
  // clears it.
  void Set(const std::string& endpoint, const Fault& fault);
  void Clear();
  // The fault for this request of `endpoint`, counted down.
  std::optional<Fault> Take(const std::string& endpoint);

  // Reads a fault from control parameters; false on an unknown or bad value.
  static bool FromParams(const std::map<std::string, std::string>& params, Fault& fault);

 private:
  std::mutex mutex_;  // guards faults_
  std::map<std::string, Fault> faults_;
};

// Applies the answer faults to `body`.
void MangleAnswer(const Fault& fault, std::string& body);

// Shuts down this process's TCP connection between the two local ports' ends (the server's
// `localPort`, the client's `remotePort`), so the client gets no answer at all.
void DropConnection(int localPort, int remotePort);

}  // namespace zuvserver
