#include "tests/host/SiteServer.h"

#include <httplib.h>

namespace zuvtest {

SiteServer::SiteServer() : server_(std::make_unique<httplib::Server>()) {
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
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (port_ > 0 && !server_->is_running()) std::this_thread::yield();
}

SiteServer::~SiteServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::wstring SiteServer::WideUrl(const std::string& path) const {
  std::string url = Url(path);
  return std::wstring(url.begin(), url.end());
}

int SiteServer::Requests(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

}  // namespace zuvtest
