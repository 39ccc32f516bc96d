// zuvctl use-service | register: which service the profile talks to, and registering with it.
//
//   use-service HTTP_URL HTTPS_URL CA_PATH   writes the API host, its two ports, the web site
//                                            and the trusted CA file into the profile
//   register                                 registers unless registered; waits for the answer
#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/kernel/Text.h"
#include "platform/msxml/XmlHttp.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVAPI.h"
#include "tools/Commands.h"

namespace zp = zuv::platform;

namespace {

// The parts of a service URL that use-service keeps; port stays 0 until ParseServiceUrl fills it
// in.
struct Endpoint {
  std::string scheme;
  std::string host;
  uint32_t port = 0;
};

// The scheme, host and port of a service URL (http or https, no user, path "/" at most).
bool ParseServiceUrl(const std::wstring& text, Endpoint& endpoint, std::wstring& why) {
  // The libcurl URL handle is released by curl_url_cleanup on every return path.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  std::string utf8 = zp::WideToUtf8(text);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, utf8.c_str(), 0) != CURLUE_OK) {
    why = L"not a URL: " + text;
    return false;
  }
  // Copies one URL part out of libcurl and frees libcurl's copy; it answers false when the part is
  // absent or cannot be read, and out is then left unchanged.
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK) return false;
    out = value;
    curl_free(value);
    return true;
  };
  std::string port, path, user;
  if (!part(CURLUPART_SCHEME, 0, endpoint.scheme) || !part(CURLUPART_HOST, 0, endpoint.host) ||
      !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) {
    why = L"not a service URL: " + text;
    return false;
  }
  // A missing path is not an error; only a user, or a path other than "/", is refused below.
  part(CURLUPART_PATH, 0, path);
  if (part(CURLUPART_USER, 0, user) || (!path.empty() && path != "/")) {
    why = L"give the service's root, without user or path: " + text;
    return false;
  }
  // Converts the decimal port text, so "8080" becomes 8080.
  endpoint.port = static_cast<uint32_t>(std::strtoul(port.c_str(), nullptr, 10));
  return true;
}

// Both URLs and the CA file are checked before anything is written, so a bad argument leaves the
// profile untouched.
int UseService(const Args& args) {
  if (args.size() != 3) return Fail(L"usage: use-service HTTP_URL HTTPS_URL CA_PATH");
  Endpoint http, https;
  std::wstring why;
  if (!ParseServiceUrl(args[0], http, why) || !ParseServiceUrl(args[1], https, why)) return Fail(why);
  if (http.scheme != "http" || https.scheme != "https") return Fail(L"the first URL is http, the second https");
  if (http.host != https.host) return Fail(L"both URLs name the same API host");
  char resolved[PATH_MAX];
  if (!realpath(zp::WideToUtf8(args[2]).c_str(), resolved)) return Fail(L"no CA file " + args[2]);

  CZUVPrefs prefs(ZUV_KEY_MAIN);
  // The web site is the http host with its port, and the port is left out when it is 80: host h on
  // 8080 gives "h:8080", on 80 just "h".
  std::wstring site = zp::Utf8ToWide(http.host) + (http.port == 80 ? L"" : L":" + std::to_wstring(http.port));
  // The writes stop at the first one that fails, and the ones before it stay written.
  bool ok = prefs.SetStr(L"api_host", zp::Utf8ToWide(https.host)) && prefs.SetInt(L"api_http_port", http.port) &&
            prefs.SetInt(L"api_https_port", https.port) && prefs.SetStr(L"site_host", site) &&
            prefs.SetStr(L"api_ca_file", zp::Utf8ToWide(resolved));
  return ok ? 0 : Fail(L"cannot write the settings");
}

// The client with a view of whether its request is still under way.
class Registrar : public CZUVAPI {
 public:
  Registrar() : CZUVAPI(nullptr, nullptr) {}
  // Busy while HoldsReMutex answers true or requests_ still holds a request.
  bool Busy() const { return HoldsReMutex() || !requests_.empty(); }
  const std::wstring& witnessId() const { return witnessId_; }
};

int Register() {
  Registrar client;
  // An installation that is already ready is only reported, not registered again.
  if (!client.IsReady()) {
    if (!client.Register()) {
      return Fail(L"registration not started: another window or process is registering, or the profile "
                  L"cannot be written");
    }
    // Waits 5 seconds beyond kDefaultRequestTimeoutMs before giving up on an answer.
    uint32_t waitMs = zuv::msxml::kDefaultRequestTimeoutMs + 5000;
    if (!zuv::user32::RunMessageLoopUntil([&] { return !client.Busy(); }, waitMs)) {
      return Fail(L"no answer from the service");
    }
    // A finished request is not success in itself; readiness after it tells whether registration
    // took.
    if (!client.IsReady()) {
      return Fail(L"the service did not register this installation (refused, unreachable or a bad answer; "
                  L"the trace tells which)");
    }
  }
  Print(L"registered " + client.witnessId());
  return 0;
}

}  // namespace

int RunUseService(const Args& args) { return UseService(args); }

int RunRegister(const Args& args) {
  if (!args.empty()) return Fail(L"usage: register");
  return Register();
}
