// Error reports to the service: the sender that CZUVError calls, through a client made for
// the one request and destroyed at once (its request still goes out).
#include "foundation/ZUVFoundation.h"
#include "service/ZUVAPI.h"

namespace {

// Set while this thread sends a report: a failure inside the sending is not sent again.
thread_local bool t_sending = false;

}  // namespace

void CZUVAPI::SendErrorReport(const std::wstring& function, int fileCode, int line) {
  if (t_sending) return;
  t_sending = true;
  try {
    CZUVAPI client(nullptr, nullptr);
    std::wstring url =
        client.ApiRoot(false) + ZUVFormat(L"/error?function=%s&file=%i&line=%i", function, fileCode, line);
    CZUVAPI::AppendCommonParameters(url);
    client.Poke(url);
  } catch (...) {
    // A report that cannot be sent is dropped.
  }
  t_sending = false;
}

void CZUVAPI::InstallErrorSender() { CZUVError::SetSender(&CZUVAPI::SendErrorReport); }
