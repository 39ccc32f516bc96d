// zuvctl: looks at and changes the state of the module in the user's profile ($ZUV_HOME),
// through the module's own code.
#include <clocale>
#include <cstdio>
#include <map>

#include "platform/kernel/Text.h"
#include "service/ZUVAPI.h"
#include "tools/Commands.h"

namespace {

// Printed to stderr, with exit status 2, when no command or an unknown command is given.
constexpr char kUsage[] =
    "usage: zuvctl COMMAND ...\n"
    "  target URL...                          the target of each URL\n"
    "  reg ls PATH                            subkeys and values of a key (HKLM\\PATH: the machine's)\n"
    "  reg get PATH NAME                      a value (or its built-in default)\n"
    "  reg set PATH NAME dword|qword|sz VALUE\n"
    "  reg del PATH [NAME]                    a value, or the key with all below it\n"
    "  dom FILE.html                          the page's nodes as the DOM parses them\n"
    "  css RULE FILE.html                     a style rule parsed, and the nodes it matches\n"
    "  cache ls                               every record in use\n"
    "  cache check                            walk the tree and the pool; exit 1 at the first fault\n"
    "  cache get TARGET                       one record (exit 1 when absent)\n"
    "  cache put TARGET STATUS r0 c0 ... r5 c5  store server data\n"
    "  cache testify TARGET APP VALUE         the user's rating of one application\n"
    "  cache invalidate                       mark records for a new query\n"
    "  cache keep SECONDS                     keep the shared block alive meanwhile\n"
    "  cache hold SECONDS                     hold the cache lock meanwhile\n"
    "  use-service HTTP_URL HTTPS_URL CA_PATH the service to talk to and the CA to trust\n"
    "  register                               registers with the service unless registered\n"
    "  query URL...                           registers if needed, queries each target, prints the records\n"
    "  rate URL APP=VALUE...                  rates a site and submits it; prints the entries left\n"
    "  pending ls                             name, target, testimonies, tries, last pick per entry\n"
    "  submit                                 submits the entries due; prints the entries left\n"
    "  update                                 checks for an update now; prints what was stored\n"
    "  rules ls|match PAGE_URL LINK_URL...|load FILE.xml  the search rules\n"
    "  image NAME OUT.png [--over RRGGBB] [--accessible]  a picture drawn as the windows draw it\n"
    "  page ADDRESS [OUT|-]                   a \"zuv:\" address as the browser loads it: the statuses\n"
    "                                         reported, MIME type and size; the bytes to OUT or stdout\n"
    "  cookies ls [URL]                       the browser's cookies, all or those sent to URL\n"
    "PATH is relative to the user's hive, e.g. Software\\Kestrova\\ZUV.\n";

}  // namespace

// Writes one line to stdout as UTF-8 bytes followed by a newline; the wide text is converted here
// rather than printed through wide streams.
void Print(const std::wstring& line) {
  std::string bytes = zuv::platform::WideToUtf8(line);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

// Reports to stderr with a "zuvctl: " prefix and answers 1, so a command can end with return
// Fail(...) and give exit status 1.
int Fail(const std::wstring& message) {
  std::fprintf(stderr, "zuvctl: %s\n", zuv::platform::WideToUtf8(message).c_str());
  return 1;
}

int main(int argc, char** argv) {
  // Sets a UTF-8 locale for the C library's own text handling; Print and Fail convert to UTF-8
  // themselves.
  std::setlocale(LC_ALL, "C.UTF-8");
  CZUVAPI::InstallErrorSender();  // as the module does when it attaches
  // With no command, the usage is printed and the exit status is 2, distinct from a command's
  // failure status 1.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Each command name maps to the function that runs it with the remaining arguments; lookup is by
  // exact name.
  const std::map<std::string, int (*)(const Args&)> groups = {
      {"target", RunTarget},
      {"reg", RunReg},
      {"cache", RunCache},
      {"dom", RunDom},
      {"css", RunCss},
      {"use-service", RunUseService},
      {"register", RunRegister},
      {"query", RunQuery},
      {"rate", RunRate},
      {"pending", RunPending},
      {"submit", RunSubmit},
      {"update", RunUpdate},
      {"rules", RunRules},
      {"image", RunImage},
      {"page", RunPage},
      {"cookies", RunCookies},
  };
  // An unknown command name also gets the usage and status 2.
  auto it = groups.find(argv[1]);
  if (it == groups.end()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Args args;
  // The command's arguments are argv[2] onward, converted from UTF-8 to wide strings; the
  // command's return value becomes the exit status.
  for (int i = 2; i < argc; ++i) args.push_back(zuv::platform::Utf8ToWide(argv[i]));
  return it->second(args);
}
