#include "host/PageFetcher.h"

#include "platform/kernel/Process.h"
#include "platform/msxml/HttpWorker.h"
#include "platform/msxml/XmlHttp.h"
#include "platform/user32/MessageQueue.h"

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
  std::shared_ptr<PageFetch> fetch(new PageFetch(std::move(done)));
  auto transfer = std::make_shared<zuv::msxml::Transfer>();
  transfer->url = url;
  transfer->caFile = options.caFile;
  transfer->timeoutMs = options.timeoutMs;
  transfer->followRedirects = true;
  transfer->userAgent = "zuvhost/1.0";
  transfer->maxBytes = kMaxPageBytes;
  // Each page on a connection of its own and uncompressed: on loopback a kept-alive
  // connection made every later page wait about 30 ms, and compression cost more than the
  // whole fetch (measured with bench_navigation against the reference service).
  transfer->ownConnection = true;
  transfer->compressed = false;
  // Every route applies to any port of its host ("HOST::ADDR:PORT"); a wildcard covers the
  // hosts that have no route of their own, so it goes last.
  std::string wildcard;
  for (const std::string& route : options.routes) {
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
  // delivered there only if the fetch is still wanted.
  uint32_t thread = zp::CurrentThreadId();
  std::weak_ptr<PageFetch> weak = fetch;
  transfer->onDone = [thread, weak](zuv::msxml::TransferResult answer) {
    FetchResult result;
    result.completed = answer.completed;
    result.status = answer.status;
    result.body = std::move(answer.body);
    result.finalUrl = std::move(answer.finalUrl);
    result.error = std::move(answer.error);
    zuv::user32::PostTask(thread, [weak, result = std::move(result)] {
      if (std::shared_ptr<PageFetch> self = weak.lock()) self->Deliver(result);
    });
  };
  fetch->transfer_ = transfer;
  zuv::msxml::HttpWorker::Instance().Start(transfer);
  return fetch;
}

void PageFetch::Deliver(const FetchResult& result) {
  Done done = std::move(done_);
  done_ = nullptr;
  transfer_.reset();  // ended: nothing left to cancel
  if (done) done(result);
}

void PageFetch::Cancel() {
  done_ = nullptr;
  if (transfer_) zuv::msxml::HttpWorker::Instance().Cancel(transfer_);
  transfer_.reset();
}

PageFetch::~PageFetch() { Cancel(); }

}  // namespace zuv::host
