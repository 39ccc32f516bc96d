// The test-control interface, on loopback only and only with --test-control:
//   POST /_control/fault?endpoint=E&status=S|delay_ms=D|drop=1|malformed=1|empty=1|no_nonce=1
//        &count=N            arm a fault for endpoint E ("*": all); count 0 clears, <0 forever
//   POST /_control/reset     clear every fault
//   GET  /_control/stats     "name count" per endpoint, one per line
//   POST /_control/rating?target=T&application=A&r=R&c=C
//   POST /_control/message?id=..&type=..&target=..[&url=..][&version=..][&than=..][&text=..]
//   POST /_control/messages/clear
//   POST /_control/setting?name=update_version|update_url|status_prefix&value=V
//   POST /_control/shared?level=L&domains=D
// POST requests need a Content-Length (an empty body is fine).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "server/Endpoint.h"

namespace zuvserver {

class FaultTable;
class Storage;

class TestControl {
 public:
  using Stats = std::function<std::string()>;
  TestControl(Storage& storage, FaultTable& faults, Stats stats)
      : storage_(storage), faults_(faults), stats_(std::move(stats)) {}

  Answer Handle(const std::string& method, const std::string& path,
                const std::map<std::string, std::string>& params);

 private:
  Answer Fault(const std::map<std::string, std::string>& params);
  Answer AddRating(const std::map<std::string, std::string>& params);
  Answer AddMessage(const std::map<std::string, std::string>& params);

  Storage& storage_;
  FaultTable& faults_;
  Stats stats_;
};

}  // namespace zuvserver
