// The browser's screen commands and its reading of a page: any command line must parse
// cleanly into a command within its bounds or be refused, and any page must read into a
// title and a text no longer than the view shows, its pictures within their limits. The first
// line is the command, the rest the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PageReader.h"
#include "host/ScreenCommands.h"
#include "platform/mshtml/Mshtml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string line = input.substr(0, split);
  zuv::host::ScreenCommand command;
  std::string error;
  if (zuv::host::ParseScreenCommand(line, command, error)) {
    const int limit = zuv::host::kScreenCoordinateLimit;
    if (command.x < -limit || command.x > limit || command.y < -limit || command.y > limit ||
        command.toX < -limit || command.toX > limit || command.toY < -limit || command.toY > limit ||
        command.menuChoice < 0) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  if (split == std::string::npos) return 0;
  ComPtr<IHTMLDocument2> document;
  if (FAILED(zuv::mshtml::ParseDocument(input.substr(split + 1), L"http://fuzz.test/", document))) return 0;
  std::wstring title, text;
  zuv::host::ReadPageText(document.get(), title, text);
  if (text.size() > zuv::host::kPageTextLimit) std::abort();
  // Pictures: never more than the limit, boxes within their bounds, addresses never empty.
  zuv::ie::PageRuns runs;
  zuv::host::ReadPage(document.get(), title, runs);
  size_t pictures = 0;
  for (const zuv::ie::PageRun& run : runs) {
    if (run.kind != zuv::ie::PageRun::Kind::Picture) continue;
    ++pictures;
    if (run.text.empty() || run.width < 0 || run.height < 0 || run.marginLeft < 0 ||
        run.width > zuv::host::kPagePictureSide || run.height > zuv::host::kPagePictureSide ||
        run.marginLeft > zuv::host::kPagePictureSide) {
      std::abort();
    }
  }
  if (pictures > zuv::host::kPagePictureLimit) std::abort();
  zuv::mshtml::TearDownDocument(document.get());
  return 0;
}
