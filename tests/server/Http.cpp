/*
 * Wraps libcurl for the server tests. Perform runs one blocking transfer, a GET or a POST with an
 * empty body, gathering the body through Collect and each Set-Cookie value through Header into a
 * Reply. GetAll runs many transfers at once on one multi handle, and each easy handle carries a
 * pointer to its own Reply, so a finished transfer is matched back to its slot. Attribute pulls
 * one attribute out of the first matching XML tag with two regex searches. Each call makes and
 * cleans up its own handles, so calls share no state.
 */
#include "tests/server/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>

namespace servertest {

namespace {

// Returning the full byte count tells libcurl the chunk was taken; a smaller count would abort the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl hands over one header line per call. Only the line is lowercased for the prefix test,
// since kSetCookie is already lowercase. Example: "Set-Cookie: sid=abc; Path=/\r\n" yields
// "sid=abc".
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
  // An empty POSTFIELDS string turns the request into a POST with a zero-length body.
  if (post) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  if (!cookies.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.setCookies);
  reply.curlCode = curl_easy_perform(curl);
  // When no answer arrived, for example on a dropped connection, the response code stays 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

Reply Get(const std::string& url, const std::string& caFile, const std::string& cookies) {
  return Perform(url, caFile, false, cookies);
}
Reply Post(const std::string& url, const std::string& caFile) { return Perform(url, caFile, true, ""); }

std::vector<Reply> GetAll(const std::vector<std::string>& urls, long connections, long timeoutMs) {
  std::vector<Reply> replies(urls.size());
  std::vector<CURL*> easies(urls.size(), nullptr);
  CURLM* multi = curl_multi_init();
  if (!multi) return replies;
  // MAXCONNECTS is set to the URL count so the connection cache can keep every finished connection
  // open instead of closing it.
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(urls.size()));
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < urls.size(); ++i) {
    CURL* easy = easies[i] = curl_easy_init();
    if (!easy) continue;
    curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &replies[i].body);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The Reply pointer is stored on the handle; replies is never resized after this point, so the
    // pointer stays valid.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &replies[i]);
    curl_multi_add_handle(multi, easy);
  }
  int running = 1;
  // Each pass advances all transfers, drains completion messages, then waits up to 100 ms for
  // activity, so elapsedMs is only as fine as that wait.
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Reply* reply = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &reply);
      reply->curlCode = message->data.result;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &reply->status);
      reply->elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  // Handles whose init failed are null and skipped; each handle leaves the multi handle before it
  // is freed.
  for (CURL* easy : easies) {
    if (!easy) continue;
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  return replies;
}

std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::smatch tag;
  // The \b keeps "reg" from matching "<register". In the second search the leading \s keeps "id"
  // from matching "xid". For <register id="a" key="b"/> and name key, the result is "b".
  if (!std::regex_search(xml, tag, std::regex("<" + element + "\\b[^>]*>"))) return {};
  std::smatch value;
  std::string text = tag.str();
  if (!std::regex_search(text, value, std::regex("\\s" + name + "=\"([^\"]*)\""))) return {};
  return value[1];
}

}  // namespace servertest
