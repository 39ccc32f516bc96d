// The process's one HTTP worker thread: libcurl's multi interface driving every transfer of
// the XML HTTP requests. Callers hand it a Transfer and hear back, on the worker thread,
// when the answer's headers arrive and when the transfer ends; they move those events to
// their own thread themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuv::msxml {

struct TransferResult {
  bool completed = false;  // an HTTP answer arrived whole; false: network, TLS or time-out
  int32_t status = 0;      // the HTTP status when completed
  std::string statusText;
  std::string body;
  std::string error;       // why it failed, for diagnostics
  std::string finalUrl;    // the address answered, after redirects
  // The answer's Set-Cookie header values, in order (of the last answer when redirects are
  // followed), and the address a redirect answer points to when redirects are not followed.
  std::vector<std::string> setCookies;
  std::string redirectUrl;
};

struct Transfer {
  // Set before Start, read-only afterwards.
  std::string url;
  std::string caFile;      // empty: the system's store
  uint32_t timeoutMs = 0;
  bool compressed = true;  // offers every encoding libcurl can decode
  // What a browser's page fetch needs beyond an XML HTTP request: redirects followed, libcurl
  // CONNECT_TO entries ("HOST:PORT:ADDR:PORT") instead of name resolution, its own name, and
  // a connection of its own, closed at the end (not left in the worker's pool).
  bool followRedirects = false;
  std::vector<std::string> connectTo;
  std::string userAgent;
  bool ownConnection = false;
  size_t maxBytes = 0;     // 0: kMaxResponseBytes
  // A Cookie header value ("a=1; b=2") sent with the request; empty: none. It would go to
  // every address of a redirect chain too, so a fetch that sends cookies follows its redirects
  // itself, asking the cookie store afresh for each address.
  std::string cookieHeader;
  // Called on the worker thread: once when the status line arrives, once at the end. Never
  // called after Cancel has returned.
  std::function<void(int32_t status, const std::string& statusText)> onHeaders;
  std::function<void(TransferResult result)> onDone;

  bool cancelled = false;  // guarded by the worker's callback lock
};

// Largest body kept unless the transfer sets its own; a longer answer fails the transfer
// rather than fill the memory.
inline constexpr size_t kMaxResponseBytes = 4 * 1024 * 1024;

class HttpWorker {
 public:
  static HttpWorker& Instance();

  // Queues the transfer; the worker starts it at once.
  void Start(const std::shared_ptr<Transfer>& transfer);
  // Stops the transfer if it still runs; its callbacks are not called from now on.
  void Cancel(const std::shared_ptr<Transfer>& transfer);
  // Transfers queued or under way (a browser waits for them to settle).
  size_t OutstandingTransfers() const;

  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

 private:
  HttpWorker();
  ~HttpWorker();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuv::msxml
