// zuv-server: the reference reputation service as a program.
//
//   zuv-server --data DIR [--http-port P] [--https-port Q] [--cert F --key F --ca F]
//              [--test-control] [--verbose] [--announce-update]
//   zuv-server --data DIR --list-users|identities|ratings|testimonies|errors
//
// Prints "zuv-server ready http://127.0.0.1:P https://127.0.0.1:Q ca=PATH" as its first line
// once it serves, and runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "server/DemoData.h"
#include "server/Inspect.h"
#include "server/ReputationServer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zuv-server --data DIR [--http-port P] [--https-port Q] "
               "[--cert FILE --key FILE --ca FILE] [--test-control] [--verbose] [--announce-update]\n"
               "       zuv-server --data DIR --list-users|identities|ratings|testimonies|errors\n");
  return 2;
}

bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Prints one list of the data folder's contents (made with the demo data when new).
int List(const std::string& dataDir, const std::string& what) {
  zuvserver::Storage storage;
  bool created = false;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (!storage.Open(dataDir + "/zuv-server.db", created) || (created && !zuvserver::FillDemoData(storage))) {
    std::fprintf(stderr, "zuv-server: cannot open the data in %s\n", dataDir.c_str());
    return 1;
  }
  return zuvserver::ListData(storage, what, std::cout) ? 0 : Usage();
}

}  // namespace

int main(int argc, char** argv) {
  zuvserver::ServerOptions options;
  std::string list;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&](std::string& field) {
      if (!value) return false;
      field = value;
      ++i;
      return true;
    };
    bool ok = true;
    if (arg == "--data") ok = take(options.dataDir);
    else if (arg == "--cert") ok = take(options.certFile);
    else if (arg == "--key") ok = take(options.keyFile);
    else if (arg == "--ca") ok = take(options.caFile);
    else if (arg == "--http-port") ok = value && ParsePort(value, options.httpPort) && ++i;
    else if (arg == "--https-port") ok = value && ParsePort(value, options.httpsPort) && ++i;
    else if (arg == "--test-control") options.testControl = true;
    else if (arg == "--verbose") options.verbose = true;
    else if (arg == "--announce-update") options.announceUpdate = true;
    else if (arg.rfind("--list-", 0) == 0) list = arg.substr(7);
    else ok = false;
    if (!ok) return Usage();
  }
  bool someTls = !options.certFile.empty() || !options.keyFile.empty() || !options.caFile.empty();
  bool allTls = !options.certFile.empty() && !options.keyFile.empty() && !options.caFile.empty();
  if (options.dataDir.empty() || (someTls && !allTls)) return Usage();
  if (!list.empty()) return List(options.dataDir, list);

  // Every thread the server starts inherits this mask; only sigwait below takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  zuvserver::ReputationServer server(options);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "zuv-server: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.ReadyLine().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
