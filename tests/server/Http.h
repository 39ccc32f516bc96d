// A blocking HTTP(S) GET or POST for the server tests, through libcurl with certificate
// checking against the given CA file (never switched off).
#pragma once

#include <string>
#include <vector>

namespace servertest {

struct Reply {
  int curlCode = -1;  // 0 when an answer came
  long status = 0;
  std::string body;
  std::vector<std::string> setCookies;  // "name=value" of each Set-Cookie, attributes cut
};

// `cookies` is sent as the Cookie header when not empty.
Reply Get(const std::string& url, const std::string& caFile = "", const std::string& cookies = "");
Reply Post(const std::string& url, const std::string& caFile = "");

// The value of attribute `name` in the first element `element` of an XML answer; empty when
// missing.
std::string Attribute(const std::string& xml, const std::string& element, const std::string& name);

}  // namespace servertest
