// A small web site on loopback for the browser tests:
//   /index.html  a page with a link and an iframe (frame.html)
//   /frame.html  the frame's page
//   /other.html  a page without frames
//   /moved.html  a redirect to /other.html
//   /slow.html   a page whose answer waits until the server stops (at most kSlowPageMs)
// It counts the requests per path.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace zuvtest {

class SiteServer {
 public:
  static constexpr int kSlowPageMs = 5000;

  SiteServer();
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::wstring WideUrl(const std::string& path) const;
  int Requests(const std::string& path);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards requests_
  std::map<std::string, int> requests_;
};

}  // namespace zuvtest
