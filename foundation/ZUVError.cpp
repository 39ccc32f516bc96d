/*
 * Makes error reports: each place, a line plus a file code, is traced with a problem text and
 * passed to any installed sender, but a place already among the last ten reported is dropped. A
 * thread inside HoldReports queues its reports instead, and its outermost ReleaseReports replays
 * them through ReportError. The ring of places is shared by all threads under a mutex; the sender
 * pointer is atomic so SetSender may run alongside reports.
 */
#include "foundation/ZUVError.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/ZUVTrace.h"

namespace {

struct Place {
  int line = 0;
  int fileCode = 0;
};

std::mutex g_ringMutex;  // guards g_ring and g_next
// g_next is the slot written next, so the oldest of the ten places is forgotten first.
Place g_ring[10];
int g_next = 0;
std::atomic<CZUVError::Sender> g_sender{nullptr};

constexpr wchar_t kProblemText[] =
    L"The ZUV add-on encountered a problem.\n"
    L"\n"
    L"Please contact support@zuv.example with the following information:\n"
    L"\n"
    L"Version:\tmsie-20090130\n"
    L"Location:\t%s @ %i:%i\n"
    L"\n"
    L"You can also report the problem at https://www.zuv.example/problem";

// True when the place is new to the ring; it is then recorded.
bool Remember(int line, int fileCode) {
  std::lock_guard lock(g_ringMutex);
  for (const Place& p : g_ring) {
    if (p.line == line && p.fileCode == fileCode) return false;
  }
  g_ring[g_next] = Place{line, fileCode};
  g_next = (g_next + 1) % 10;
  return true;
}

// Reports held back on this thread (HoldReports).
struct HeldReport {
  std::wstring expression, function, file;
  int line = 0;
};
thread_local int t_holds = 0;
thread_local std::vector<HeldReport> t_held;

}  // namespace

// For example L"ab" gives 97 + 98 = 195; different files can share a code.
int CZUVError::FileCode(const wchar_t* file) {
  uint32_t sum = 0;
  for (const wchar_t* p = file; p && *p; ++p) {
    auto c = static_cast<uint32_t>(*p);
    // UTF-16 code units: a character beyond the basic plane counts as its surrogate pair.
    if (c >= 0x10000) {
      sum += 0xD800 + ((c - 0x10000) >> 10);
      sum += 0xDC00 + ((c - 0x10000) & 0x3FF);
    } else {
      sum += c;
    }
  }
  return static_cast<int>(sum);
}

void CZUVError::ReportError(const wchar_t* expression, const wchar_t* function,
                            const wchar_t* file, int line) {
  try {
    if (t_holds > 0) {
      // The strings are copied because the caller's pointers need not outlive the call.
      t_held.push_back(HeldReport{expression ? expression : L"", function ? function : L"",
                                  file ? file : L"", line});
      return;
    }
    int fileCode = FileCode(file);
    if (!Remember(line, fileCode)) return;
    std::wstring name = function ? function : L"";
    if (Sender sender = g_sender.load()) {
      try {
        sender(name, fileCode, line);
      } catch (...) {
      }
    }
    ZUV_TRACE(L"CZUVError::ReportError:\n%s\n", ZUVFormat(kProblemText, name, fileCode, line));
  } catch (...) {
    // A failing report has nowhere left to go.
  }
}

void CZUVError::HoldReports() { ++t_holds; }

void CZUVError::ReleaseReports() {
  // An unmatched release is ignored, and only the outermost one replays.
  if (t_holds == 0 || --t_holds > 0) return;
  // The queue is emptied first; t_holds is now 0, so the replayed reports go straight through.
  std::vector<HeldReport> held = std::exchange(t_held, {});
  for (const HeldReport& r : held) {
    ReportError(r.expression.c_str(), r.function.c_str(), r.file.c_str(), r.line);
  }
}

void CZUVError::SetSender(Sender sender) { g_sender.store(sender); }

void CZUVError::ResetForTesting() {
  std::lock_guard lock(g_ringMutex);
  for (Place& p : g_ring) p = Place{};
  g_next = 0;
}
