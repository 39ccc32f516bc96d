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
  double elapsedMs = 0;                 // GetAll only: from the start of all to this answer
};

// `cookies` is sent as the Cookie header when not empty.
Reply Get(const std::string& url, const std::string& caFile = "", const std::string& cookies = "");
Reply Post(const std::string& url, const std::string& caFile = "");
// Every URL at once through one libcurl multi handle, on at most `connections` connections
// (0: one for each URL), each kept open after its answer as the add-on's transfer worker
// keeps its connections. Plain HTTP; the replies in the order of the URLs.
std::vector<Reply> GetAll(const std::vector<std::string>& urls, long connections, long timeoutMs);

// The value of attribute `name` in the first element `element` of an XML answer; empty when
// missing.
std::string Attribute(const std::string& xml, const std::string& element, const std::string& name);

}  // namespace servertest
