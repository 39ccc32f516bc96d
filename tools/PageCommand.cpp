// zuvctl page ADDRESS [OUT]: one request for a "zuv:" address through the module's handler,
// made and driven as the browser drives it (Start with a sink, then Read until S_FALSE).
// Prints the statuses the handler reported, the MIME type and the size; the bytes go to OUT,
// or to standard output with "-" (the report then goes to standard error). An address that
// names no resource prints the handler's error code and exits 1.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "page/ZUVProtocol.h"
#include "platform/kernel/Text.h"
#include "tools/Commands.h"

namespace {

class ReportSink final : public zuv::com::Object<IInternetProtocolSink> {
 public:
  HRESULT ReportProgress(uint32_t status, const std::wstring& text) override {
    statuses.push_back(status);
    if (status == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE || status == BINDSTATUS_RAWMIMETYPE) mimeType = text;
    return S_OK;
  }
  HRESULT ReportData(uint32_t, uint32_t, uint32_t) override { return S_OK; }
  HRESULT ReportResult(HRESULT hr, uint32_t, const std::wstring&) override {
    result = hr;
    return S_OK;
  }

  std::vector<uint32_t> statuses;
  std::wstring mimeType;
  HRESULT result = S_OK;
};

std::wstring Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<uint32_t>(hr));
  return zuv::platform::Utf8ToWide(text);
}

}  // namespace

int RunPage(const Args& args) {
  if (args.empty() || args.size() > 2) return Fail(L"page: give an address and, optionally, OUT or -");
  const bool toStdout = args.size() == 2 && args[1] == L"-";
  auto report = [toStdout](const std::wstring& line) {
    if (!toStdout) return Print(line);
    std::fprintf(stderr, "%s\n", zuv::platform::WideToUtf8(line).c_str());
  };

  ComPtr<IInternetProtocol> protocol;
  HRESULT hr = CZUVProtocol::CreateInstance(nullptr, IInternetProtocol::kIID,
                                            reinterpret_cast<void**>(protocol.Receive()));
  if (FAILED(hr)) return Fail(L"page: the handler cannot be made: " + Hex(hr));
  ComPtr<ReportSink> sink(new ReportSink);
  hr = protocol->Start(args[0], sink.get(), nullptr, 0, 0);
  std::wstring statuses = L"status:";
  for (uint32_t status : sink->statuses) statuses += L" " + std::to_wstring(status);
  report(statuses);
  if (SUCCEEDED(hr) && FAILED(sink->result)) hr = sink->result;
  if (FAILED(hr)) {
    protocol->Terminate(0);
    report(L"error: " + Hex(hr));
    return 1;
  }

  std::string body;
  char buffer[8192];
  do {
    uint32_t read = 0;
    hr = protocol->Read(buffer, sizeof buffer, read);
    body.append(buffer, read);
  } while (hr == S_OK);
  protocol->Terminate(0);
  if (FAILED(hr)) {
    report(L"error: " + Hex(hr));
    return 1;
  }
  report(L"mime: " + sink->mimeType);
  report(L"size: " + std::to_wstring(body.size()));
  if (toStdout) {
    std::fwrite(body.data(), 1, body.size(), stdout);
  } else if (args.size() == 2) {
    std::ofstream out(zuv::platform::WideToUtf8(args[1]), std::ios::binary | std::ios::trunc);
    if (!out.write(body.data(), static_cast<std::streamsize>(body.size())) || !out.flush()) {
      return Fail(L"page: cannot write " + args[1]);
    }
  }
  return 0;
}
