// The HTTP worker. Sections: the worker's state; one transfer's curl handle and callbacks;
// the worker loop; starting and cancelling.
//
// Lock order: `mutex` (the hand-over lists) and `callbackMutex` (callbacks and the cancelled
// flags) are never held together. Callbacks only post to message queues.
#include "platform/msxml/HttpWorker.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zuv::msxml {

namespace {

// One running transfer; worker thread only.
struct Active {
  // Holds the Transfer so the callbacks can reach its settings and handlers for as long as the
  // handle runs.
  std::shared_ptr<Transfer> transfer;
  CURL* easy = nullptr;
  std::string body;
  // Taken from the latest status line. A redirect hop or an interim 1xx answer replaces it.
  int32_t status = 0;
  std::string statusText;
  // Set at the blank line that ends a final answer's headers, and cleared by the next status line.
  // onHeaders therefore fires once per answer with status 200 or above, including each followed
  // redirect.
  bool headersDone = false;
  // Set by OnBody when the body limit is passed, so Finish reports the size rather than libcurl's
  // write error.
  bool tooBig = false;
  std::vector<std::string> setCookies;  // of the answer whose headers came last
  // libcurl writes its message here through CURLOPT_ERRORBUFFER. The buffer must stay at this
  // address for the handle's whole life.
  char error[CURL_ERROR_SIZE] = {};
  // libcurl keeps using this list rather than copying it. For that reason the destructor frees it,
  // and every path cleans up the handle before the Active is destroyed.
  curl_slist* connectTo = nullptr;  // freed after the handle is cleaned up

  Active() = default;
  // The easy handle holds raw pointers into this object (write data, error buffer), so it is never
  // copied. It lives behind a unique_ptr, which keeps its address fixed.
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;
  ~Active() { curl_slist_free_all(connectTo); }
};

}  // namespace

struct HttpWorker::Impl {
  // Start compares this with getpid() to notice that it runs in a forked child.
  pid_t pid = getpid();  // a forked child gets a worker of its own

  std::mutex mutex;  // guards incoming, cancels and stop
  std::vector<std::shared_ptr<Transfer>> incoming;
  std::vector<std::shared_ptr<Transfer>> cancels;
  bool stop = false;

  // CallBack holds this lock while a handler runs. Cancel sets the flag under it, so Cancel waits
  // for a running handler to finish. A handler that called Cancel would therefore block on a lock
  // its own thread already holds.
  std::mutex callbackMutex;  // guards Transfer::cancelled; held while calling back

  CURLM* multi = nullptr;
  // Keyed by easy handle so that Finish can find the entry from a CURLMSG_DONE message.
  std::map<CURL*, std::unique_ptr<Active>> active;  // worker thread only
  // active plus those taken from incoming but not yet begun; written by the worker thread
  std::atomic<size_t> busy{0};
  std::thread thread;

  // The multi handle is made before the thread starts, because Run uses it from its first pass.
  Impl() {
    multi = curl_multi_init();
    thread = std::thread([this] { Run(); });
  }
  // The destructor sets stop and wakes the worker, then joins it. Only after the join may this
  // thread touch active. Transfers still running are torn down without any callback.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    // Run may be sleeping in curl_multi_poll for up to a second. The wakeup makes it return at
    // once and see stop.
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    for (auto& [easy, a] : active) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    active.clear();
    curl_multi_cleanup(multi);
  }

  void Run();
  void Begin(const std::shared_ptr<Transfer>& transfer);
  void Finish(CURL* easy, CURLcode code);
  void Drop(const std::shared_ptr<Transfer>& transfer);
  // This callback is a member so it can use CallBack. It reaches the Impl through the pair set as
  // header data.
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);

  // Calls `call` unless the transfer was cancelled.
  template <typename F>
  void CallBack(Transfer& transfer, F&& call) {
    std::lock_guard lock(callbackMutex);
    if (!transfer.cancelled) call();
  }
};

namespace {

// user is the Active given as CURLOPT_WRITEDATA. With CURLOPT_ACCEPT_ENCODING set, the data is
// already decoded, so the limit counts decoded bytes.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Active*>(user);
  size_t n = size * count;
  // A maxBytes of 0 means the 4 MiB default. Example: a body of 4,194,000 bytes plus a 1,000-byte
  // chunk gives 4,195,000, which is over 4,194,304, so the chunk is refused.
  size_t limit = a->transfer->maxBytes ? a->transfer->maxBytes : kMaxResponseBytes;
  if (a->body.size() + n > limit) {
    a->tooBig = true;
    // Returning fewer bytes than were given makes libcurl end the transfer with a write error.
    return 0;  // fails the transfer
  }
  a->body.append(data, n);
  return n;
}

}  // namespace

// Status lines, Set-Cookie headers and the end of the header block; the other headers are
// not kept.
size_t HttpWorker::Impl::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<std::pair<Active*, Impl*>*>(user);
  Active* a = ctx->first;
  // The line still carries its CR LF ending.
  std::string line(data, size * count);
  // A status line starts each answer, including interim 1xx answers and each redirect hop.
  // Everything kept for the previous answer is reset here.
  if (line.rfind("HTTP/", 0) == 0) {
    size_t sp = line.find(' ');
    // For "HTTP/1.1 404 Not Found\r\n", the code reads 404 after the first space and the text
    // after the second, then trims it to "Not Found". A line without a second space gets empty
    // text.
    a->status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
    size_t sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
    a->statusText = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
    while (!a->statusText.empty() && (a->statusText.back() == '\r' || a->statusText.back() == '\n')) {
      a->statusText.pop_back();
    }
    a->headersDone = false;
    a->setCookies.clear();
  } else if (line.size() > 11 && strncasecmp(line.c_str(), "set-cookie:", 11) == 0) {
    // The value is trimmed of blanks and the line ending. A value made only of blanks is not kept.
    size_t first = line.find_first_not_of(" \t", 11);
    size_t last = line.find_last_not_of(" \t\r\n");
    if (first != std::string::npos && last != std::string::npos && last >= first) {
      a->setCookies.push_back(line.substr(first, last - first + 1));
    }
  } else if ((line == "\r\n" || line == "\n") && !a->headersDone && a->status >= 200) {
    a->headersDone = true;
    Transfer& t = *a->transfer;
    ctx->second->CallBack(t, [&] {
      if (t.onHeaders) t.onHeaders(a->status, a->statusText);
    });
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

void HttpWorker::Impl::Begin(const std::shared_ptr<Transfer>& transfer) {
  {
    // Run drops cancelled transfers before it begins new ones, so a transfer cancelled before
    // being taken is not in active yet. This check is what skips it, without any callback.
    std::lock_guard lock(callbackMutex);
    if (transfer->cancelled) return;
  }
  auto a = std::make_unique<Active>();
  a->transfer = transfer;
  CURL* easy = curl_easy_init();
  if (!easy) {
    TransferResult result;
    result.error = "curl_easy_init failed";
    // This is a failure with completed false. onDone, unlike onHeaders, is called without checking
    // that it is set.
    CallBack(*transfer, [&] { transfer->onDone(std::move(result)); });
    return;
  }
  a->easy = easy;
  // The header callback needs the worker too; the pair lives as long as the Active.
  auto* ctx = new std::pair<Active*, Impl*>(a.get(), this);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, ctx);
  curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
  // Only http and https are allowed, here and for redirects below.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transfer->caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, transfer->caFile.c_str());
  // A timeoutMs of 0 means libcurl never times the transfer out.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer->timeoutMs));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, a.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, ctx);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, a->error);
  // The empty string offers every encoding libcurl was built to decode.
  if (transfer->compressed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (transfer->followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // With this limit, an eleventh redirect fails the transfer.
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  for (const std::string& entry : transfer->connectTo) {
    // On failure, curl_slist_append returns null and leaves the old list intact. The entry is
    // skipped and the earlier entries are kept.
    if (curl_slist* list = curl_slist_append(a->connectTo, entry.c_str())) a->connectTo = list;
  }
  if (a->connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, a->connectTo);
  if (transfer->ownConnection) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  if (!transfer->userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, transfer->userAgent.c_str());
  if (!transfer->cookieHeader.empty()) curl_easy_setopt(easy, CURLOPT_COOKIE, transfer->cookieHeader.c_str());
  curl_multi_add_handle(multi, easy);
  // The pointers given to libcurl stay valid, because moving the unique_ptr does not move the
  // Active.
  active.emplace(easy, std::move(a));
}

void HttpWorker::Impl::Finish(CURL* easy, CURLcode code) {
  auto it = active.find(easy);
  if (it == active.end()) return;
  // The Active is taken out before the erase, so its error buffer and connect list outlive the
  // cleanup below.
  std::unique_ptr<Active> a = std::move(it->second);
  active.erase(it);
  void* ctx = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &ctx);
  delete static_cast<std::pair<Active*, Impl*>*>(ctx);
  // The handle must leave the multi handle before curl_easy_cleanup.
  curl_multi_remove_handle(multi, easy);

  TransferResult result;
  char* effective = nullptr;
  // The string belongs to the handle, so it is copied before the cleanup.
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  result.finalUrl = effective ? effective : a->transfer->url;
  // CURLE_OK means a whole answer arrived, whatever its status, 404 included.
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.completed = true;
    result.status = static_cast<int32_t>(status);
    result.statusText = a->statusText;
    result.body = std::move(a->body);
    result.setCookies = std::move(a->setCookies);
    char* redirect = nullptr;
    // The address libcurl would have gone to next, given only when it was told not to follow.
    if (!a->transfer->followRedirects && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect) {
      result.redirectUrl = redirect;
    }
  } else {
    // The order is the size limit first, then libcurl's own message if it wrote one, then the
    // generic text for the code.
    result.error = a->tooBig ? "response too large" : a->error[0] ? a->error : curl_easy_strerror(code);
  }
  curl_easy_cleanup(easy);
  Transfer& t = *a->transfer;
  // a->transfer keeps the Transfer alive while onDone runs.
  CallBack(t, [&] { t.onDone(std::move(result)); });
}

// Nothing is found when the transfer already finished or never began. Either way no callback
// follows.
void HttpWorker::Impl::Drop(const std::shared_ptr<Transfer>& transfer) {
  for (auto it = active.begin(); it != active.end(); ++it) {
    if (it->second->transfer != transfer) continue;
    CURL* easy = it->first;
    void* ctx = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &ctx);
    delete static_cast<std::pair<Active*, Impl*>*>(ctx);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    active.erase(it);
    return;
  }
}

void HttpWorker::Impl::Run() {
  while (true) {
    std::vector<std::shared_ptr<Transfer>> starting, stopping;
    {
      // The lists are swapped out under the lock, so Begin and Finish take callbackMutex without
      // holding this one.
      std::lock_guard lock(mutex);
      if (stop) return;
      starting.swap(incoming);
      stopping.swap(cancels);
      // busy is set under the same lock that OutstandingTransfers reads incoming with. A taken
      // transfer is therefore always counted in one or the other. Example: 3 active plus 2 taken
      // gives 5.
      busy = active.size() + starting.size();
    }
    // Drops come first, so a transfer cancelled while running is gone before new ones start.
    for (auto& t : stopping) Drop(t);
    for (auto& t : starting) Begin(t);
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
    }
    busy = active.size();
    // The wait lasts until there is socket activity, a curl_multi_wakeup from Start, Cancel or the
    // destructor, or 1000 ms.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

HttpWorker::HttpWorker() {
  // The global init comes before the Impl's curl_multi_init.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_ = std::make_unique<Impl>();
}

HttpWorker::~HttpWorker() { impl_.reset(); }

HttpWorker& HttpWorker::Instance() {
  // A function-local static is built once on first use, and its start is safe across threads.
  static HttpWorker worker;
  return worker;
}

void HttpWorker::Start(const std::shared_ptr<Transfer>& transfer) {
  if (impl_->pid != getpid()) {
    // After fork the worker thread exists only in the parent; its state may be mid-change,
    // so the child leaves it alone and starts afresh.
    (void)impl_.release();
    impl_ = std::make_unique<Impl>();
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->incoming.push_back(transfer);
  }
  // Without the wakeup, the worker could sleep up to a second before it starts the transfer.
  curl_multi_wakeup(impl_->multi);
}

size_t HttpWorker::OutstandingTransfers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->incoming.size() + impl_->busy;
}

void HttpWorker::Cancel(const std::shared_ptr<Transfer>& transfer) {
  {
    std::lock_guard lock(impl_->callbackMutex);
    // This waits for any running callback. Once the flag is set, no later CallBack calls the
    // handlers.
    transfer->cancelled = true;
  }
  {
    std::lock_guard lock(impl_->mutex);
    // This queues the removal of the running handle. If the transfer already finished, Drop finds
    // nothing.
    impl_->cancels.push_back(transfer);
  }
  curl_multi_wakeup(impl_->multi);
}

}  // namespace zuv::msxml
