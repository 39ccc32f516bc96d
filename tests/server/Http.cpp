#include "tests/server/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace servertest {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t Header(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  static const std::string kSetCookie = "set-cookie:";
  if (line.size() > kSetCookie.size() &&
      std::equal(kSetCookie.begin(), kSetCookie.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    std::string value = line.substr(kSetCookie.size());
    value = value.substr(value.find_first_not_of(' '));
    static_cast<std::vector<std::string>*>(out)->push_back(value.substr(0, value.find_first_of(";\r\n")));
  }
  return size * count;
}

Reply Perform(const std::string& url, const std::string& caFile, bool post, const std::string& cookies) {
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  if (post) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  if (!cookies.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.setCookies);
  reply.curlCode = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

Reply Get(const std::string& url, const std::string& caFile, const std::string& cookies) {
  return Perform(url, caFile, false, cookies);
}
Reply Post(const std::string& url, const std::string& caFile) { return Perform(url, caFile, true, ""); }

std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::smatch tag;
  if (!std::regex_search(xml, tag, std::regex("<" + element + "\\b[^>]*>"))) return {};
  std::smatch value;
  std::string text = tag.str();
  if (!std::regex_search(text, value, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
  return value[1];
}

}  // namespace servertest
