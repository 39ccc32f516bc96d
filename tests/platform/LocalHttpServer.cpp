/*
 * Runs an httplib server on a loopback port, either over HTTPS with a certificate made by the
 * openssl command or over plain HTTP, and serves fixed test routes from a thread of its own. The
 * constructor makes the certificate, registers the routes, binds, starts the listening thread and
 * waits for it. A failure on the way leaves port_ at zero or below, which ok() reports. The
 * destructor raises stopping_ before stopping the server, so slow answers end early, and then
 * joins the thread.
 */
#include "tests/platform/LocalHttpServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>

namespace zuvtest {

namespace {
// A self-signed P-256 certificate for 127.0.0.1 (it is its own authority).
bool MakeCertificate(const std::string& dir, std::string& cert, std::string& key) {
  cert = dir + "/local-cert.pem";
  key = dir + "/local-key.pem";
  std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                        key + "' -out '" + cert + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
}  // namespace

LocalHttpServer::LocalHttpServer(bool tls, const std::string& dir) : tls_(tls) {
  if (tls) {
    std::string cert, key;
    if (!MakeCertificate(dir, cert, key)) return;
    caFile_ = cert;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->Get("/xml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<?xml version=\"1.0\"?><answer><item name=\"a\">one</item></answer>", "text/xml");
  });
  server_->Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain words, no markup", "text/plain");
  });
  server_->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::atoi(req.matches[1].str().c_str());
    res.set_content("status", "text/plain");
  });
  server_->Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
    int ms = std::atoi(req.get_param_value("ms").c_str());
    // Sleeps in 10 ms steps and checks stopping_ each time: ms=25 waits 30 ms, and a missing ms
    // reads as 0 and answers at once.
    for (int waited = 0; waited < ms && !stopping_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    res.set_content("<late/>", "text/xml");
  });
  // One request per connection: a kept-alive connection would hold up stop().
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 200 × 5 = 1000 ms for the thread to start, and does not fail if it has not
  // started by then.
  for (int i = 0; i < 200 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zuvtest
