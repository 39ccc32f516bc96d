// Pages of the demo sites: a request whose Host names some site other than the service (the
// stand-in browser routes every host name to this server) gets a small page of that site,
// so the demo tour needs no web server of its own and no name resolution.
#pragma once

#include <string>

namespace zuvserver {

// The host name of a Host header value, without port; empty when there is none.
std::string HostName(const std::string& header);
// True for a name the service answers as itself: an IP address, "localhost", or a name
// of the service's own domain "zuv.example".
bool IsServiceHost(const std::string& name);
// The page of `path` on the demo site `name` (HTML, UTF-8). Names and paths are escaped.
std::string DemoSitePage(const std::string& name, const std::string& path);

}  // namespace zuvserver
