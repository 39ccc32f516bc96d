#include "tests/server/Http.h"

#include <curl/curl.h>

#include <regex>

namespace servertest {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Reply Perform(const std::string& url, const std::string& caFile, bool post) {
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
  reply.curlCode = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

Reply Get(const std::string& url, const std::string& caFile) { return Perform(url, caFile, false); }
Reply Post(const std::string& url, const std::string& caFile) { return Perform(url, caFile, true); }

std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::smatch tag;
  if (!std::regex_search(xml, tag, std::regex("<" + element + "\\b[^>]*>"))) return {};
  std::smatch value;
  std::string text = tag.str();
  if (!std::regex_search(text, value, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
  return value[1];
}

}  // namespace servertest
