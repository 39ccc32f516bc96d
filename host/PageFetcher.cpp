#include "host/PageFetcher.h"

#include <curl/curl.h>

#include <memory>

#include "platform/kernel/Text.h"
#include "platform/msxml/XmlHttp.h"

namespace zuv::host {

namespace {
constexpr size_t kMaxPageBytes = 8 * 1024 * 1024;

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  if (body->size() + bytes > kMaxPageBytes) return 0;  // fails the transfer
  body->append(data, bytes);
  return bytes;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

void UseCaFileForRequests(const std::string& caFile) { zuv::msxml::SetCaFile(caFile); }

bool ParseRoute(const std::string& route, std::string& host, std::string& target) {
  size_t eq = route.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  host = route.substr(0, eq);
  target = route.substr(eq + 1);
  size_t colon = target.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) return false;
  for (size_t i = colon + 1; i < target.size(); ++i) {
    if (target[i] < '0' || target[i] > '9') return false;
  }
  // Characters that would change the meaning of libcurl's "HOST:PORT:ADDR:PORT" entry.
  return host.find_first_of(":, \t") == std::string::npos &&
         target.find_first_of(", \t") == std::string::npos;
}

bool FetchPage(const std::string& url, const FetchOptions& options, FetchResult& result) {
  result = FetchResult{};
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    result.error = "unsupported scheme";
    return false;
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "curl_easy_init failed";
    return false;
  }
  CURL* e = easy.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "zuvhost/1.0");
  if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());

  // Every route applies to any port of its host ("HOST::ADDR:PORT"); a wildcard covers the
  // hosts that have no route of their own.
  std::unique_ptr<curl_slist, SlistDeleter> connectTo;
  std::string wildcard;
  for (const std::string& route : options.routes) {
    std::string from, to;
    if (!ParseRoute(route, from, to)) continue;
    if (from == "*") {
      if (wildcard.empty()) wildcard = to;
      continue;
    }
    std::string entry = from + "::" + to;
    connectTo.reset(curl_slist_append(connectTo.release(), entry.c_str()));
  }
  if (!wildcard.empty()) {
    std::string entry = "::" + wildcard;
    connectTo.reset(curl_slist_append(connectTo.release(), entry.c_str()));
  }
  if (connectTo) curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo.get());

  CURLcode code = curl_easy_perform(e);
  char* effective = nullptr;
  curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
  result.finalUrl = effective ? effective : url;
  if (code != CURLE_OK) {
    result.error = error[0] ? error : curl_easy_strerror(code);
    return false;
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  result.completed = true;
  return true;
}

}  // namespace zuv::host
