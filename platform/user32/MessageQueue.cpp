// Message queues. Sections: the queue and the table of queues; posting; fetching (posted
// messages first, then due timers); dispatching; timers; loops.
#include "platform/user32/MessageQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Process.h"

namespace zp = zuv::platform;

namespace {

// A private message id that carries a posted task (in the range of registered messages).
constexpr uint32_t kTaskMessage = 0xC0DE;
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kMinTimerMs = 10;

struct Posted {
  MSG msg;
  std::function<void()> task;  // set for kTaskMessage
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  uint32_t elapseMs = 0;
  uint64_t due = 0;
  TIMERPROC proc;
};

class Queue {
 public:
  std::mutex mutex;                // guards posted and closed
  std::condition_variable wake;    // signalled on every post
  std::deque<Posted> posted;
  bool closed = false;             // the owner thread has ended

  // Owner thread only: no lock.
  std::vector<Timer> timers;
  std::unordered_map<LPARAM, std::function<void()>> tasks;  // fetched, not yet dispatched
  LPARAM nextTask = 1;
  UINT_PTR nextThreadTimer = 0x7FFF0000;
};

// The table of live queues by thread id. Never destroyed: worker threads may still post
// while the process exits.
std::mutex& TableMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<uint32_t, std::shared_ptr<Queue>>& Table() {  // guarded by TableMutex()
  static auto* t = new std::unordered_map<uint32_t, std::shared_ptr<Queue>>;
  return *t;
}

// Owns the calling thread's queue; takes it out of the table when the thread ends.
struct Holder {
  std::shared_ptr<Queue> queue;
  uint32_t threadId = 0;
  ~Holder() {
    if (!queue) return;
    {
      std::lock_guard lock(TableMutex());
      Table().erase(threadId);
    }
    std::deque<Posted> left;
    {
      std::lock_guard lock(queue->mutex);
      queue->closed = true;
      left.swap(queue->posted);
    }
    // Unrun tasks are destroyed here, on their own thread.
    left.clear();
    queue->tasks.clear();
    queue->timers.clear();
  }
};

thread_local Holder t_holder;

Queue& MyQueue() {
  if (!t_holder.queue) {
    t_holder.queue = std::make_shared<Queue>();
    t_holder.threadId = zp::CurrentThreadId();
    std::lock_guard lock(TableMutex());
    Table()[t_holder.threadId] = t_holder.queue;
  }
  return *t_holder.queue;
}

std::shared_ptr<Queue> QueueOf(uint32_t threadId) {
  std::lock_guard lock(TableMutex());
  auto it = Table().find(threadId);
  return it == Table().end() ? nullptr : it->second;
}

bool Post(uint32_t threadId, Posted item) {
  std::shared_ptr<Queue> queue = QueueOf(threadId);
  if (!queue) return false;
  item.msg.time = zp::MonotonicMs();
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->posted.push_back(std::move(item));
  }
  queue->wake.notify_one();
  return true;
}

bool Matches(const MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax) {
  if (hwnd && msg.hwnd != hwnd) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// A posted message that fits the filter, as `msg`; its task moves to the owner's table.
bool TakePosted(Queue& q, MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax, bool remove) {
  auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const Posted& p) {
    return Matches(p.msg, hwnd, filterMin, filterMax);
  });
  if (it == q.posted.end()) return false;
  msg = it->msg;
  if (!remove) return true;
  if (it->task) {
    LPARAM id = q.nextTask++;
    q.tasks.emplace(id, std::move(it->task));
    msg.lParam = id;
  }
  q.posted.erase(it);
  return true;
}

// The earliest due timer that fits the filter, as a WM_TIMER; restarts its period when taken.
bool TakeTimer(Queue& q, MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax, bool remove,
               uint64_t now) {
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    MSG probe{t.hwnd, WM_TIMER, t.id, 0, now};
    if (t.due <= now && Matches(probe, hwnd, filterMin, filterMax) && (!best || t.due < best->due)) {
      best = &t;
    }
  }
  if (!best) return false;
  msg = MSG{best->hwnd, WM_TIMER, best->id, 0, now};
  if (remove) best->due = now + best->elapseMs;
  return true;
}

// How long a waiting fetch may sleep before the next timer is due.
uint64_t NextTimerDue(const Queue& q) {
  uint64_t next = UINT64_MAX;
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  return next;
}

zuv::user32::PaintSource g_paintSource = nullptr;
zuv::user32::WindowThreadLookup g_windowThread = nullptr;

// Fetches one message, waiting up to `waitMs` (kForever: until one comes).
bool Fetch(MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax, bool remove, uint32_t waitMs) {
  Queue& q = MyQueue();
  const uint64_t start = zp::MonotonicMs();
  std::unique_lock lock(q.mutex);
  while (true) {
    if (TakePosted(q, msg, hwnd, filterMin, filterMax, remove)) return true;
    if (g_paintSource &&
        Matches(MSG{hwnd, WM_PAINT, 0, 0, 0}, hwnd, filterMin, filterMax)) {
      // The window system's lock is taken inside: never the other way round.
      if (g_paintSource(hwnd, msg)) return true;
    }
    uint64_t now = zp::MonotonicMs();
    if (TakeTimer(q, msg, hwnd, filterMin, filterMax, remove, now)) return true;
    uint64_t until = NextTimerDue(q);
    if (waitMs != kForever) {
      uint64_t end = start + waitMs;
      if (now >= end) return false;
      until = std::min(until, end);
    }
    if (until == UINT64_MAX) {
      q.wake.wait(lock);
    } else if (until > now) {
      q.wake.wait_for(lock, std::chrono::milliseconds(until - now));
    }
  }
}

zuv::user32::WindowDispatcher g_windowDispatcher = nullptr;

}  // namespace

// --- Posting ----------------------------------------------------------------------------
void EnsureMessageQueue() { MyQueue(); }

bool PostThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == kTaskMessage) return false;  // reserved for tasks
  return Post(threadId, Posted{MSG{nullptr, message, wParam, lParam, 0}, nullptr});
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == kTaskMessage) return false;
  uint32_t thread = g_windowThread && hwnd ? g_windowThread(hwnd) : 0;
  if (thread == 0) {
    MyQueue();
    thread = zp::CurrentThreadId();
  }
  return Post(thread, Posted{MSG{hwnd, message, wParam, lParam, 0}, nullptr});
}

void PostQuitMessage(int exitCode) {
  MyQueue();
  Post(zp::CurrentThreadId(),
       Posted{MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0}, nullptr});
}

bool zuv::user32::PostTask(uint32_t threadId, std::function<void()> task) {
  if (!task) return false;
  return Post(threadId, Posted{MSG{nullptr, kTaskMessage, 0, 0, 0}, std::move(task)});
}

void zuv::user32::SetWindowDispatcher(WindowDispatcher dispatcher) { g_windowDispatcher = dispatcher; }

void zuv::user32::SetWindowThreadLookup(WindowThreadLookup lookup) { g_windowThread = lookup; }

void zuv::user32::SetPaintSource(PaintSource source) { g_paintSource = source; }

void zuv::user32::WakeThread(uint32_t threadId) {
  std::shared_ptr<Queue> queue = QueueOf(threadId);
  if (!queue) return;
  { std::lock_guard lock(queue->mutex); }  // a waiter between its check and its wait sees it
  queue->wake.notify_all();
}

void zuv::user32::KillWindowTimers(HWND hwnd) {
  Queue& q = MyQueue();
  std::lock_guard lock(q.mutex);
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

// --- Pumping ----------------------------------------------------------------------------
bool GetMessage(MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax) {
  Fetch(msg, hwnd, filterMin, filterMax, true, kForever);
  return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax, uint32_t flags) {
  return Fetch(msg, hwnd, filterMin, filterMax, (flags & PM_REMOVE) != 0, 0);
}

LRESULT DispatchMessage(const MSG& msg) {
  Queue& q = MyQueue();
  if (msg.message == kTaskMessage) {
    auto it = q.tasks.find(msg.lParam);
    if (it == q.tasks.end()) return 0;
    std::function<void()> task = std::move(it->second);
    q.tasks.erase(it);
    task();
    return 0;
  }
  if (msg.message == WM_TIMER) {
    auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) {
      return t.hwnd == msg.hwnd && t.id == msg.wParam;
    });
    if (it != q.timers.end() && it->proc) {
      TIMERPROC proc = it->proc;  // the callback may kill its own timer
      proc(msg.hwnd, WM_TIMER, msg.wParam, static_cast<uint32_t>(msg.time));
      return 0;
    }
  }
  if (msg.hwnd && g_windowDispatcher) return g_windowDispatcher(msg);
  return 0;
}

// --- Timers -----------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, uint32_t elapseMs, TIMERPROC proc) {
  // Timers run on the thread of their window: another thread's window cannot have one here.
  const uint32_t owner = g_windowThread && hwnd ? g_windowThread(hwnd) : 0;
  if (owner != 0 && owner != zp::CurrentThreadId()) return 0;
  Queue& q = MyQueue();
  if (!hwnd) id = ++q.nextThreadTimer;
  // A window's timer may have the id 0 (the toolbar button's first timer does); success is
  // still answered with a nonzero value, as the original answers it.
  const UINT_PTR answer = id != 0 ? id : 1;
  uint32_t elapse = std::max(elapseMs, kMinTimerMs);
  uint64_t due = zp::MonotonicMs() + elapse;
  std::lock_guard lock(q.mutex);
  for (Timer& t : q.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t = Timer{hwnd, id, elapse, due, std::move(proc)};
      return answer;
    }
  }
  q.timers.push_back(Timer{hwnd, id, elapse, due, std::move(proc)});
  return answer;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  Queue& q = MyQueue();
  std::lock_guard lock(q.mutex);
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q.timers.end()) return false;
  q.timers.erase(it);
  return true;
}

// --- Loops --------------------------------------------------------------------------------
bool zuv::user32::RunMessageLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const uint64_t end = zp::MonotonicMs() + timeoutMs;
  while (!done()) {
    uint64_t now = zp::MonotonicMs();
    if (now >= end) return false;
    MSG msg;
    if (!Fetch(msg, nullptr, 0, 0, true, static_cast<uint32_t>(std::min<uint64_t>(10, end - now)))) {
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return done();
    }
    DispatchMessage(msg);
  }
  return true;
}

void zuv::user32::DrainMessages() {
  MSG msg;
  while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchMessage(msg);
  }
}
