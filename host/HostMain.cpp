// zuvhost: the stand-in browser.
//   zuvhost [--ca-file FILE] [--route HOST=ADDR:PORT]... [--script FILE | URL...]
//   zuvhost --register MODULE | --unregister MODULE
// Without a script and without URLs, commands come from standard input; the commands are
// listed in host/ScriptRunner.h and in the usage text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/AddOns.h"
#include "host/Host.h"
#include "host/ScriptRunner.h"
#include "platform/kernel/Text.h"

// Under the leak checker: fontconfig keeps caches it never frees, whoever calls it (the
// windows draw text); those are the library's, not ours. Quietly: the browser's output is
// what scripts read.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zuvhost [--ca-file FILE] [--route HOST=ADDR:PORT]... [--script FILE | URL...]\n"
               "       zuvhost --register MODULE | --unregister MODULE\n"
               "page commands:   page-set SELECTOR value TEXT | page-set SELECTOR checked 0|1 |\n"
               "                 page-click SELECTOR | page-hover SELECTOR [X Y] |\n"
               "                 page-inputs [SELECTOR] | page-text SELECTOR\n"
               "script commands: go URL | newtab URL | tab N | back | offline on|off |\n"
               "                 toolbar on|off | wait MS | wait-idle | status | quit |\n"
               "                 click X Y [left|right|middle] | mouse X Y | menu N|none | focus |\n"
               "                 press X Y [BUTTON] | release X Y [BUTTON] | drag X1 Y1 X2 Y2 [BUTTON] |\n"
               "                 resize W H | moveto X Y | windows | screenshot FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zuv::host;
  HostOptions options;
  std::string script;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if ((arg == "--register" || arg == "--unregister") && hasValue) {
      std::string message;
      bool ok = RegisterModule(argv[++i], arg == "--unregister", message);
      std::fprintf(ok ? stdout : stderr, "zuvhost: %s\n", message.c_str());
      return ok ? 0 : 1;
    } else if (arg == "--ca-file" && hasValue) {
      options.fetch.caFile = argv[++i];
    } else if (arg == "--route" && hasValue) {
      std::string host, target;
      if (!ParseRoute(argv[i + 1], host, target)) {
        std::fprintf(stderr, "zuvhost: bad route %s (HOST=ADDR:PORT)\n", argv[i + 1]);
        return 2;
      }
      options.fetch.routes.push_back(argv[++i]);
    } else if (arg == "--script" && hasValue) {
      script = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      urls.push_back(arg);
    }
  }
  if (!script.empty() && !urls.empty()) return Usage();

  // Add-ons' own requests verify against the same authorities as the pages.
  if (!options.fetch.caFile.empty()) UseCaFileForRequests(options.fetch.caFile);
  Host host(options);
  ScriptRunner runner(host, stderr);
  int failures = 0;
  if (!urls.empty()) {
    bool quit = false;
    for (const std::string& url : urls) {
      failures += runner.RunCommand("go " + url, quit) ? 0 : 1;
      failures += runner.RunCommand("wait-idle", quit) ? 0 : 1;
    }
  } else if (!script.empty()) {
    std::ifstream file(script);
    if (!file) {
      std::fprintf(stderr, "zuvhost: cannot read %s\n", script.c_str());
      return 1;
    }
    failures = runner.Run(file);
  } else {
    failures = runner.Run(std::cin);
  }
  host.CloseAll();
  return failures == 0 ? 0 : 1;
}
