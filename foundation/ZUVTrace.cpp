// The trace switch (decided once per process, by the first thread that asks) and the
// trace line writer.
#include "foundation/ZUVTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "foundation/ZUVText.h"
#include "platform/kernel/Process.h"
#include "prefs/ZUVPrefs.h"

namespace {

enum TraceState : int { Undecided, Deciding, Off, On };

std::atomic<int> g_state{Undecided};
int g_file = -1;                     // written once, before g_state becomes On
thread_local bool t_deciding = false;  // this thread is inside the decision

// Reads the "trace" value and opens the file; a failure anywhere leaves tracing off.
int DecideState() {
  std::wstring prefix;
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    prefs.GetStr(L"trace", prefix);
  }
  if (prefix.empty()) return Off;
  std::wstring name = ZUVFormat(L"%s.%llu.txt", prefix, ZUVGetTime());
  std::string path = zuv::platform::WideToUtf8(name);
  // Readable by the user alone: the trace names every site visited. Never through a link:
  // one planted at the predictable name would send the lines wherever it points.
  g_file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  return g_file >= 0 ? On : Off;
}

void Decide() {
  t_deciding = true;
  int state = Off;
  try {
    state = DecideState();
  } catch (...) {
    // Tracing never fails visibly.
  }
  t_deciding = false;
  g_state.store(state, std::memory_order_release);
  g_state.notify_all();
}

}  // namespace

bool ZUVIsTracing() {
  int state = g_state.load(std::memory_order_acquire);
  if (state >= Off) return state == On;
  // The decision reads a setting, and the store traces: those calls see tracing off.
  if (t_deciding) return false;
  int expected = Undecided;
  if (g_state.compare_exchange_strong(expected, Deciding, std::memory_order_acq_rel)) {
    Decide();
  } else {
    // Another thread decides (reading the setting may wait for the key's mutex): sleep
    // until it is done.
    g_state.wait(Deciding, std::memory_order_acquire);
  }
  return g_state.load(std::memory_order_acquire) == On;
}

void ZUVTrace(const wchar_t* message) {
  if (message == nullptr || !ZUVIsTracing()) return;
  std::wstring line = ZUVFormat(L"%llu: %ld: %s", ZUVGetTime(),
                                static_cast<long>(zuv::platform::CurrentThreadId()), message);
  std::string bytes;
  if (!ZUVUCS2ToUTF8(line, bytes)) return;
  // O_APPEND: every write lands at the end, and one write per line keeps lines whole.
  ssize_t written = write(g_file, bytes.data(), bytes.size());
  (void)written;
}

void ZUVResetTraceForTesting() {
  if (g_file >= 0) close(g_file);
  g_file = -1;
  g_state.store(Undecided, std::memory_order_release);
}
