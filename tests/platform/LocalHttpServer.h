// A small HTTP(S) server on loopback for the platform's HTTP tests.
//   /xml         200 and a small XML document
//   /status/N    status N with a short body
//   /slow?ms=N   waits N ms before answering
//   /text        200 and a text that is no XML
// HTTPS uses a self-signed certificate for 127.0.0.1 made for the test (caFile()).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace zuvtest {

class LocalHttpServer {
 public:
  // `tls`: serve HTTPS with a certificate made in `dir`.
  LocalHttpServer(bool tls, const std::string& dir);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool ok() const { return port_ > 0; }
  std::string Url(const std::string& path) const;
  const std::string& caFile() const { return caFile_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};  // ends slow answers early
  int port_ = 0;
  bool tls_ = false;
  std::string caFile_;
};

}  // namespace zuvtest
