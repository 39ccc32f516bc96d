// The browser's program around one window, as a bench needs it: no new windows, no quitting,
// no toolbar switching; with a port, every host is routed to that loopback port.
#pragma once

#include <string>

#include "host/WebBrowser.h"

namespace zuvbench {

class BenchOwner final : public zuv::host::BrowserOwner {
 public:
  BenchOwner() = default;
  explicit BenchOwner(int port) { options_.routes.push_back("*=127.0.0.1:" + std::to_string(port)); }
  const zuv::host::FetchOptions& fetchOptions() const override { return options_; }
  void OpenInNewWindow(const std::wstring&, bool) override {}
  void NavigationDone(bool) override {}
  void QuitRequested() override {}
  HRESULT ShowToolbar(REFCLSID, bool) override { return E_NOTIMPL; }

 private:
  zuv::host::FetchOptions options_;
};

}  // namespace zuvbench
