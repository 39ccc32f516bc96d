// The reference reputation service: the API endpoints and the web-site pages over HTTP and
// HTTPS on loopback, data in SQLite under a data folder, fault injection for tests.
//
//   ReputationServer server(options);
//   if (!server.Start(error)) ...;      // binds, makes the test CA if needed, serves
//   puts(server.ReadyLine().c_str());
//   ...
//   server.Stop();                      // also done by the destructor
//
// Tests run it in-process on ephemeral ports; zuv-server (ServerMain.cpp) is a thin main.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Endpoint.h"
#include "server/Faults.h"
#include "server/Storage.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zuvserver {

struct ServerOptions {
  std::string dataDir;           // created when missing; demo data when new
  int httpPort = 0;              // 0: any free port
  int httpsPort = 0;
  std::string certFile, keyFile, caFile;  // all three, or none for the test CA
  bool testControl = false;      // the loopback-only /_control/ endpoints
  bool verbose = false;          // one line per request on standard error
  bool announceUpdate = false;   // new demo data announces a newer version of the add-on
};

class ReputationServer {
 public:
  explicit ReputationServer(ServerOptions options);
  ~ReputationServer();
  ReputationServer(const ReputationServer&) = delete;
  ReputationServer& operator=(const ReputationServer&) = delete;

  bool Start(std::string& error);
  void Stop();

  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  const std::string& caPath() const { return caPath_; }
  // "zuv-server ready http://127.0.0.1:P https://127.0.0.1:Q ca=PATH"
  std::string ReadyLine() const;

  Storage& storage() { return storage_; }
  FaultTable& faults() { return faults_; }
  // Requests that reached `endpoint` (by its name), whatever became of them.
  size_t RequestCount(const std::string& endpoint);

 private:
  void Wire(httplib::Server& server, bool https);
  void Serve(const httplib::Request& req, httplib::Response& res, bool https);
  void Control(const httplib::Request& req, httplib::Response& res);
  Endpoint* Find(const std::string& path);
  bool Listen(httplib::Server& server, int wanted, int& port, std::thread& thread, std::string& error);

  ServerOptions options_;
  Storage storage_;
  FaultTable faults_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;  // fixed after construction

  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<httplib::Server> https_;
  std::thread httpThread_, httpsThread_;
  int httpPort_ = 0, httpsPort_ = 0;
  std::string caPath_;

  std::mutex countsMutex_;  // guards counts_
  std::map<std::string, size_t> counts_;

  // Injected delays wait on this, so Stop need not wait them out.
  std::mutex stopMutex_;  // guards stopping_
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace zuvserver
