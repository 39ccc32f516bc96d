#include "host/PageFetcher.h"

#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/HttpWorker.h"
#include "platform/msxml/XmlHttp.h"
#include "platform/user32/MessageQueue.h"
#include "platform/wininet/Wininet.h"

namespace zuv::host {

namespace zp = zuv::platform;

namespace {
constexpr size_t kMaxPageBytes = 8 * 1024 * 1024;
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

std::shared_ptr<PageFetch> PageFetch::Start(const std::string& url, const FetchOptions& options, Done done) {
  std::shared_ptr<PageFetch> fetch(new PageFetch(options, std::move(done)));
  fetch->Request(url);
  return fetch;
}

void PageFetch::Request(const std::string& url) {
  auto transfer = std::make_shared<zuv::msxml::Transfer>();
  transfer->url = url;
  transfer->caFile = options_.caFile;
  transfer->timeoutMs = options_.timeoutMs;
  transfer->userAgent = "zuvhost/1.0";
  transfer->maxBytes = kMaxPageBytes;
  // Each page on a connection of its own and uncompressed: on loopback a kept-alive
  // connection made every later page wait about 30 ms, and compression cost more than the
  // whole fetch (measured with bench_navigation against the reference service).
  transfer->ownConnection = true;
  transfer->compressed = false;
  std::wstring cookies;
  if (zuv::wininet::CookieHeaderFor(zp::Utf8ToWide(url), cookies)) transfer->cookieHeader = zp::WideToUtf8(cookies);
  // Every route applies to any port of its host ("HOST::ADDR:PORT"); a wildcard covers the
  // hosts that have no route of their own, so it goes last.
  std::string wildcard;
  for (const std::string& route : options_.routes) {
    std::string from, to;
    if (!ParseRoute(route, from, to)) continue;
    if (from != "*") {
      transfer->connectTo.push_back(from + "::" + to);
    } else if (wildcard.empty()) {
      wildcard = to;
    }
  }
  if (!wildcard.empty()) transfer->connectTo.push_back("::" + wildcard);

  // The worker calls back on its own thread; the answer travels to this thread's queue and is
  // taken there only if the fetch is still wanted.
  uint32_t thread = zp::CurrentThreadId();
  std::weak_ptr<PageFetch> weak = weak_from_this();
  transfer->onDone = [thread, weak, url](zuv::msxml::TransferResult answer) {
    zuv::user32::PostTask(thread, [weak, url, answer = std::move(answer)] {
      if (std::shared_ptr<PageFetch> self = weak.lock()) self->Answered(url, answer);
    });
  };
  transfer_ = transfer;
  zuv::msxml::HttpWorker::Instance().Start(transfer);
}

void PageFetch::Answered(const std::string& url, const zuv::msxml::TransferResult& answer) {
  transfer_.reset();  // ended: nothing left to cancel
  if (!done_) return;
  const std::wstring from = zp::Utf8ToWide(url);
  for (const std::string& cookie : answer.setCookies) zuv::wininet::StoreSetCookieHeader(from, zp::Utf8ToWide(cookie));
  FetchResult result;
  result.completed = answer.completed;
  result.status = answer.status;
  result.finalUrl = url;
  result.error = answer.error;
  const bool redirect = answer.completed && !answer.redirectUrl.empty() &&
                        (answer.status == 301 || answer.status == 302 || answer.status == 303 ||
                         answer.status == 307 || answer.status == 308);
  if (!redirect) {
    result.body = answer.body;
    Deliver(result);
    return;
  }
  const std::string& next = answer.redirectUrl;
  const bool web = next.rfind("http://", 0) == 0 || next.rfind("https://", 0) == 0;
  if (!web || ++redirects_ > kMaxRedirects) {
    result.completed = false;
    result.error = web ? "too many redirects" : "redirect to an address that is not http or https";
    Deliver(result);
    return;
  }
  Request(next);
}

void PageFetch::Deliver(const FetchResult& result) {
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(result);
}

void PageFetch::Cancel() {
  done_ = nullptr;
  if (transfer_) zuv::msxml::HttpWorker::Instance().Cancel(transfer_);
  transfer_.reset();
}

PageFetch::~PageFetch() { Cancel(); }

}  // namespace zuv::host
