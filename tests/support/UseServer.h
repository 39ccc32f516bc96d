// Points the current profile's settings at a reference service running in this process, as
// `zuvctl use-service` does for a service elsewhere. For tests and benchmarks.
#pragma once

#include <cstdint>

#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "server/ReputationServer.h"

namespace zuvtest {

inline void UseServer(const zuvserver::ReputationServer& server) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  prefs.SetStr(L"api_host", L"127.0.0.1");
  prefs.SetInt(L"api_http_port", static_cast<uint32_t>(server.httpPort()));
  prefs.SetInt(L"api_https_port", static_cast<uint32_t>(server.httpsPort()));
  prefs.SetStr(L"api_ca_file", zuv::platform::Utf8ToWide(server.caPath()));
}

}  // namespace zuvtest
