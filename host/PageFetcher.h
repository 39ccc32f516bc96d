// Fetching a page over HTTP(S) for a browser window without blocking it: the transfer runs on
// the process's HTTP worker (libcurl), certificates always verified (the system's store or a
// CA file), redirects followed, and host routes so that demo sites need no name service. The
// end of the fetch comes back to the window's thread through its message queue.
//
// Cookies are the browser's (platform/wininet), shared with the add-ons: every request of a
// fetch, each address of a redirect chain on its own, carries the store's Cookie header for
// its address, and every Set-Cookie of every answer is stored for the address that sent it,
// so a page sees what an add-on wrote and an add-on what a page set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuv::msxml {
struct Transfer;
struct TransferResult;
}

namespace zuv::host {

struct FetchOptions {
  std::string caFile;               // empty: the system's store
  // "HOST=ADDR:PORT" or "*=ADDR:PORT": connect there instead of what HOST resolves to.
  std::vector<std::string> routes;
  uint32_t timeoutMs = 30000;
};

struct FetchResult {
  bool completed = false;  // an HTTP answer arrived
  long status = 0;
  std::string body;
  std::string finalUrl;    // after redirects
  std::string error;
};

// Most redirects one fetch follows.
inline constexpr int kMaxRedirects = 10;

// Makes the XML HTTP requests of add-ons verify against `caFile` too.
void UseCaFileForRequests(const std::string& caFile);

// Checks a route's form; false for anything but HOST=ADDR:PORT.
bool ParseRoute(const std::string& route, std::string& host, std::string& target);

// One page fetch under way. Started and cancelled on a thread with a message queue; `done`
// runs there, from the queue, once, unless the fetch was cancelled or let go first.
class PageFetch : public std::enable_shared_from_this<PageFetch> {
 public:
  using Done = std::function<void(const FetchResult& result)>;

  // Starts fetching `url` (http or https).
  static std::shared_ptr<PageFetch> Start(const std::string& url, const FetchOptions& options, Done done);
  // Stops the transfer; `done` is not called from now on.
  void Cancel();
  ~PageFetch();

  PageFetch(const PageFetch&) = delete;
  PageFetch& operator=(const PageFetch&) = delete;

 private:
  PageFetch(const FetchOptions& options, Done done) : options_(options), done_(std::move(done)) {}
  // Requests `url`, one address of the chain.
  void Request(const std::string& url);
  // The answer from `url` (window's thread): a redirect leads on, anything else ends the fetch.
  void Answered(const std::string& url, const zuv::msxml::TransferResult& answer);
  void Deliver(const FetchResult& result);

  const FetchOptions options_;
  Done done_;  // emptied when delivered or cancelled
  int redirects_ = 0;
  std::shared_ptr<zuv::msxml::Transfer> transfer_;
};

}  // namespace zuv::host
