/*
 * Serves a few fixed pages from loopback on a background thread and counts the requests for each
 * path. The constructor registers the handlers, binds to a free port, starts the listening thread
 * and spins until the server runs. The destructor raises stopping_ so a waiting slow-page handler
 * ends early, then stops the server and joins the thread. Handlers bump requests_ under mutex_,
 * and Requests reads it under the same lock.
 */
#include "tests/host/SiteServer.h"

#include <httplib.h>

#include <chrono>

namespace zuvtest {

SiteServer::SiteServer() : server_(std::make_unique<httplib::Server>()) {
  // Each handler keeps its own copies of path and body, because the lambda's parameters are gone
  // by the time requests arrive.
  auto page = [this](const std::string& path, std::string body) {
    server_->Get(path, [this, path, body](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ++requests_[path];
      }
      res.set_content(body, "text/html");
    });
  };
  page("/index.html",
       "<html><body><a id=\"next\" href=\"/other.html\">next</a><iframe src=\"frame.html\"></iframe></body></html>");
  page("/frame.html", "<html><body><p id=\"inframe\">frame</p></body></html>");
  page("/other.html", "<html><body><p id=\"other\">other</p></body></html>");
  server_->Get("/moved.html", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/other.html"); });
  server_->Get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      ++requests_["/slow.html"];
    }
    // Polls every 10 ms so the destructor's stopping_ cuts the wait short; left alone it sleeps
    // 5000 / 10 = 500 times.
    for (int waited = 0; waited < kSlowPageMs && !stopping_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    res.set_content("<html><body><p id=\"slow\">slow</p></body></html>", "text/html");
  });
  // One request per connection: a kept-alive connection would hold up stop().
  server_->set_keep_alive_max_count(1);
  // If binding fails the port is not positive, and the wait below is skipped rather than spinning
  // forever.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (port_ > 0 && !server_->is_running()) std::this_thread::yield();
}

SiteServer::~SiteServer() {
  // Set before stop() so an in-flight slow handler leaves its loop and the join can finish.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::wstring SiteServer::WideUrl(const std::string& path) const {
  std::string url = Url(path);
  // Widens each char into one wide char, which holds for this loopback host, its port digits and
  // the site's ASCII paths.
  return std::wstring(url.begin(), url.end());
}

int SiteServer::Requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  // A path never requested reads as 0 without adding an entry.
  return it == requests_.end() ? 0 : it->second;
}

}  // namespace zuvtest
