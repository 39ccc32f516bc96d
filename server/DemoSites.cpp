/*
 * Answers requests for demo sites: HostName strips the port from a Host header, IsServiceHost
 * picks out names the service answers as itself, and DemoSitePage builds an escaped page for any
 * other name.
 */
#include "server/DemoSites.h"

#include <arpa/inet.h>

namespace zuvserver {

namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}


}  // namespace

// For "[::1]:8080" this returns "::1", or empty when no ']' follows; for "a.example:80" it returns
// "a.example".
std::string HostName(const std::string& header) {
  if (!header.empty() && header.front() == '[') {
    size_t close = header.find(']');
    return close == std::string::npos ? std::string() : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

bool IsServiceHost(const std::string& name) {
  unsigned char address[16];
  // inet_pton returns 1 only for a well-formed address, so any IPv4 or IPv6 literal counts as the
  // service.
  if (inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1) return true;
  return name.empty() || name == "localhost" || name == "zuv.example" || name.ends_with(".zuv.example");
}

std::string DemoSitePage(const std::string& name, const std::string& path) {
  std::string site = Escape(name);
  return "<!DOCTYPE html>\n<html><head><title>" + site + "</title></head>\n<body><h1>" + site +
         "</h1>\n<p>A demo page of " + site + " at " + Escape(path) + ".</p>\n" +
         "<p><a href=\"/\">Home</a> <a href=\"/about\">About</a></p></body></html>\n";
}

}  // namespace zuvserver
