// Fetching a page over HTTP(S) for a browser window: libcurl, certificates always verified
// (the system's store or a CA file), redirects followed, and host routes so that demo sites
// need no name service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv::host {

struct FetchOptions {
  std::string caFile;               // empty: the system's store
  // "HOST=ADDR:PORT" or "*=ADDR:PORT": connect there instead of what HOST resolves to.
  std::vector<std::string> routes;
  uint32_t timeoutMs = 30000;
};

struct FetchResult {
  bool completed = false;  // an HTTP answer arrived
  long status = 0;
  std::string body;
  std::string finalUrl;    // after redirects
  std::string error;
};

// Makes the XML HTTP requests of add-ons verify against `caFile` too.
void UseCaFileForRequests(const std::string& caFile);

// Checks a route's form; false for anything but HOST=ADDR:PORT.
bool ParseRoute(const std::string& route, std::string& host, std::string& target);

// Fetches `url` (http or https only) synchronously.
bool FetchPage(const std::string& url, const FetchOptions& options, FetchResult& result);

}  // namespace zuv::host
