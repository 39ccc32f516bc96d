// Sections: start and stop; dispatch; control endpoints.
#include "server/ReputationServer.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "server/DemoData.h"
#include "server/DemoSites.h"
#include "server/TestCa.h"
#include "server/TestControl.h"

namespace zuvserver {

namespace {

constexpr const char* kHost = "127.0.0.1";

// The library as built listens with a backlog of 5: a burst of connections overflows it and
// the kernel drops their SYNs, which clients resend only after 1, 3, 7... seconds. The
// kernel caps this at net.core.somaxconn.
constexpr int kBacklog = 4096;

// The library keeps its listening socket to itself; a derived class may name the member.
struct ListeningSocket : httplib::Server {
  static socket_t Of(httplib::Server& server) { return (server.*(&ListeningSocket::svr_sock_)).load(); }
};

bool IsLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

}  // namespace

// --- Start and stop -------------------------------------------------------------------
ReputationServer::ReputationServer(ServerOptions options)
    : options_(std::move(options)), endpoints_(MakeEndpoints()) {}

ReputationServer::~ReputationServer() { Stop(); }

bool ReputationServer::Start(std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (options_.dataDir.empty()) {
    error = "no data folder";
    return false;
  }
  fs::create_directories(options_.dataDir, ec);
  fs::permissions(options_.dataDir, fs::perms::owner_all, ec);
  bool created = false;
  if (!storage_.Open(options_.dataDir + "/zuv-server.db", created)) {
    error = "cannot open the database in " + options_.dataDir;
    return false;
  }
  DemoSize demo;
  demo.announceUpdate = options_.announceUpdate;
  if (created && !FillDemoData(storage_, demo)) {
    error = "cannot store the demo data";
    return false;
  }

  TlsFiles tls{options_.caFile, options_.certFile, options_.keyFile};
  bool given = !tls.caCert.empty() && !tls.serverCert.empty() && !tls.serverKey.empty();
  if (!given && !EnsureTestCertificates(options_.dataDir, tls, error)) return false;
  caPath_ = fs::absolute(tls.caCert, ec).string();

  http_ = std::make_unique<httplib::Server>();
  https_ = std::make_unique<httplib::SSLServer>(tls.serverCert.c_str(), tls.serverKey.c_str());
  if (!https_->is_valid()) {
    error = "cannot load the TLS certificate " + tls.serverCert;
    return false;
  }
  Wire(*http_, false);
  Wire(*https_, true);
  return Listen(*http_, options_.httpPort, httpPort_, httpThread_, error) &&
         Listen(*https_, options_.httpsPort, httpsPort_, httpsThread_, error);
}

bool ReputationServer::Listen(httplib::Server& server, int wanted, int& port, std::thread& thread,
                              std::string& error) {
  port = wanted ? (server.bind_to_port(kHost, wanted) ? wanted : -1) : server.bind_to_any_port(kHost);
  // Listening again on a listening socket only changes its backlog.
  if (port > 0 && ::listen(ListeningSocket::Of(server), kBacklog) != 0) port = -1;
  if (port <= 0) {
    error = "cannot listen on " + std::string(kHost) + ":" + std::to_string(wanted);
    return false;
  }
  thread = std::thread([&server] { server.listen_after_bind(); });
  // A stop before the loop runs would be lost; wait until it does.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ReputationServer::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  for (auto* server : {http_.get(), https_.get()}) {
    if (server) server->stop();
  }
  for (auto* thread : {&httpThread_, &httpsThread_}) {
    if (thread->joinable()) thread->join();
  }
}

std::string ReputationServer::ReadyLine() const {
  return "zuv-server ready http://" + std::string(kHost) + ":" + std::to_string(httpPort_) + " https://" + kHost +
         ":" + std::to_string(httpsPort_) + " ca=" + caPath_;
}

size_t ReputationServer::RequestCount(const std::string& endpoint) {
  std::lock_guard lock(countsMutex_);
  auto it = counts_.find(endpoint);
  return it == counts_.end() ? 0 : it->second;
}

// --- Dispatch -------------------------------------------------------------------------
void ReputationServer::Wire(httplib::Server& server, bool https) {
  // A connection that sends no request holds a worker, and Stop, for at most this long.
  server.set_keep_alive_timeout(1);
  // One request per connection: the worker threads are few, and a connection the client
  // keeps open after its answer would hold one idle for the keep-alive time, so a burst of
  // clients was served at a few connections a second and ran into their time-outs.
  server.set_keep_alive_max_count(1);
  // Routes match in the order given: the control paths before the catch-all.
  if (options_.testControl) {
    server.Post("/_control/.*", [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); });
    server.Get("/_control/.*", [this](const httplib::Request& req, httplib::Response& res) { Control(req, res); });
  }
  server.Get(".*", [this, https](const httplib::Request& req, httplib::Response& res) { Serve(req, res, https); });
  if (options_.verbose) {
    server.set_logger([https](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %s %d\n", https ? "https" : "http", req.method.c_str(), req.path.c_str(),
                   res.status);
    });
  }
}

Endpoint* ReputationServer::Find(const std::string& path) {
  Endpoint* prefix = nullptr;
  size_t prefixLength = 0;
  for (auto& endpoint : endpoints_) {
    std::string_view p = endpoint->Path();
    if (!endpoint->PathIsPrefix()) {
      if (path == p) return endpoint.get();
    } else if (path.compare(0, p.size(), p) == 0 && p.size() > prefixLength) {
      prefix = endpoint.get();
      prefixLength = p.size();
    }
  }
  return prefix;
}

void ReputationServer::Serve(const httplib::Request& req, httplib::Response& res, bool https) {
  std::string site = HostName(req.get_header_value("Host"));
  if (!IsServiceHost(site)) {
    res.set_content(DemoSitePage(site, req.path), "text/html; charset=utf-8");
    return;
  }
  ServiceRequest request;
  bool parsed = request.Parse(req.target);
  Endpoint* endpoint = parsed ? Find(request.path()) : nullptr;
  if (!parsed || !endpoint || (endpoint->HttpsOnly() && !https)) {
    res.status = parsed ? 404 : 400;
    res.set_content(parsed ? "not found\n" : "bad request\n", "text/plain");
    return;
  }
  {
    std::lock_guard lock(countsMutex_);
    ++counts_[endpoint->Name()];
  }

  std::optional<Fault> fault = faults_.Take(endpoint->Name());
  if (fault && fault->delayMs > 0) {
    std::unique_lock lock(stopMutex_);
    if (stopped_.wait_for(lock, std::chrono::milliseconds(fault->delayMs), [this] { return stopping_; })) return;
  }
  if (fault && fault->drop) {
    DropConnection(req.local_port, req.remote_port);
    return;
  }
  if (fault && fault->status) {
    res.status = fault->status;
    return;
  }

  std::string host = req.get_header_value("Host");
  if (host.empty()) host = std::string(kHost) + ":" + std::to_string(https ? httpsPort_ : httpPort_);
  EndpointContext context{storage_, https, req.remote_addr, (https ? "https://" : "http://") + host + "/",
                          req.get_header_value("Cookie")};
  Answer answer;
  try {
    answer = endpoint->Handle(request, context);
  } catch (const std::exception&) {
    answer = Refuse(500, "internal error");
  }
  if (fault) MangleAnswer(*fault, answer.body);
  res.status = answer.status;
  for (const std::string& cookie : answer.setCookies) res.headers.emplace("Set-Cookie", cookie);
  res.set_content(answer.body, answer.contentType);
}

// --- Control endpoints ----------------------------------------------------------------
void ReputationServer::Control(const httplib::Request& req, httplib::Response& res) {
  if (!IsLoopback(req.remote_addr)) {
    res.status = 403;
    return;
  }
  TestControl control(storage_, faults_, [this] {
    std::string text;
    std::lock_guard lock(countsMutex_);
    for (const auto& [name, count] : counts_) text += name + " " + std::to_string(count) + "\n";
    return text;
  });
  Answer answer = control.Handle(req.method, req.path, std::map<std::string, std::string>(req.params.begin(), req.params.end()));
  res.status = answer.status;
  res.set_content(answer.body, answer.contentType);
}

}  // namespace zuvserver
