/*
 * Tests the thread message queue. Tasks posted from other threads run on the owning thread, in
 * order, when it pumps. Posting needs a queue, and the queue ends with its thread, dropping its
 * tasks. Timers repeat, restart and yield to posted messages. WM_QUIT ends both GetMessage and the
 * message loop, and filters leave other messages queued. Most cases use the test thread's own
 * queue, so they take out what they post and kill the timers they set.
 */
#include "platform/user32/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Process.h"

namespace zu = zuv::user32;
namespace zp = zuv::platform;

namespace {

// Counts how many copies of it are alive, to see tasks destroyed unrun.
struct Tracked {
  explicit Tracked(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  ~Tracked() { --*alive_; }
  std::atomic<int>* alive_;
};

}  // namespace

TEST(MessageQueue, TasksFromOtherThreadsRunOnTheOwnerInOrder) {
  // Without this the owner has no queue and the PostTask calls below would fail, as the next test
  // shows.
  EnsureMessageQueue();
  const uint32_t owner = zp::CurrentThreadId();
  std::vector<int> order;
  std::vector<uint32_t> ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(zu::PostTask(owner, [&, i] {
        order.push_back(i);
        ranOn.push_back(zp::CurrentThreadId());
      }));
    }
    // Posted after the five tasks, so it must come out sixth: tasks and messages come out in one
    // posting order.
    ASSERT_TRUE(PostThreadMessage(owner, WM_USER + 1, 7, 8));
  });
  // Joined first, so all six posts are queued before the owner reads, and order and ranOn are only
  // touched on this thread.
  poster.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the owner pumps";

  MSG msg;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
    DispatchMessage(msg);
  }
  ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.lParam, 8);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (uint32_t id : ranOn) EXPECT_EQ(id, owner);
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, PostingToAThreadWithoutQueueFailsAndEndedThreadsDropTheirTasks) {
  std::atomic<int> alive{0};
  uint32_t worker = 0;
  std::atomic<bool> posted{false};
  std::thread t([&] {
    worker = zp::CurrentThreadId();
    EXPECT_FALSE(zu::PostTask(worker, [] {})) << "no queue yet";
    EnsureMessageQueue();
    // The lambda's copy of the shared pointer becomes the only owner once it is reset below, so
    // alive falls to 0 only when the queued task itself is destroyed.
    auto tracked = std::make_shared<Tracked>(&alive);
    EXPECT_TRUE(zu::PostTask(worker, [tracked] { ADD_FAILURE() << "ran after its thread ended"; }));
    tracked.reset();
    posted = true;
  });
  t.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(alive, 0) << "the queued task was destroyed with its queue";
  EXPECT_FALSE(zu::PostTask(worker, [] {}));
  EXPECT_FALSE(PostThreadMessage(worker, WM_USER, 0, 0));
}

TEST(MessageQueue, TimersRepeatUntilKilledAndYieldToPostedMessages) {
  int fired = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 20, [&](HWND, uint32_t message, UINT_PTR, uint32_t) {
    EXPECT_EQ(message, WM_TIMER);
    ++fired;
  });
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(zu::RunMessageLoopUntil([&] { return fired >= 3; }, 2000));
  ASSERT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
  int after = fired;
  // No predicate ever holds, so the loop ends by its 60 ms time-out, which spans three periods of
  // the killed 20 ms timer.
  EXPECT_FALSE(zu::RunMessageLoopUntil([] { return false; }, 60));
  EXPECT_EQ(fired, after) << "a killed timer stays quiet";

  // A due timer waits behind a posted message.
  auto hwnd = reinterpret_cast<HWND>(0x1234);
  SetTimer(hwnd, 5, 10, nullptr);
  // Sleeps past the 10 ms period, so the timer is due before the message is posted and still comes
  // out after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PostMessage(hwnd, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 5u);
  KillTimer(hwnd, 5);
}

// A window's timers are its own ids, 0 among them; setting one again restarts it.
TEST(MessageQueue, AWindowTimerMayHaveTheIdZeroAndRestartsWhenSetAgain) {
  auto hwnd = reinterpret_cast<HWND>(0x1238);
  std::vector<UINT_PTR> fired;
  auto record = [&](HWND, uint32_t, UINT_PTR id, uint32_t) {
    fired.push_back(id);
    // Each timer kills itself when it fires, so it fires once, and a later KillTimer of it returns
    // false.
    KillTimer(hwnd, id);
  };
  EXPECT_NE(SetTimer(hwnd, 0, 10, record), 0u);
  EXPECT_EQ(SetTimer(hwnd, 1, 200, record), 1u);
  EXPECT_TRUE(zu::RunMessageLoopUntil([&] { return !fired.empty(); }, 2000));
  EXPECT_EQ(fired, std::vector<UINT_PTR>{0});
  EXPECT_FALSE(KillTimer(hwnd, 0));

  // Setting timer 1 again before it fired moves it a whole period on.
  const uint64_t restarted = zp::MonotonicMs();
  SetTimer(hwnd, 1, 200, record);
  EXPECT_TRUE(zu::RunMessageLoopUntil([&] { return fired.size() == 2; }, 2000));
  EXPECT_GE(zp::MonotonicMs() - restarted, 200u);
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{0, 1}));
}

TEST(MessageQueue, QuitEndsGetMessageAndTheLoop) {
  PostQuitMessage(3);
  MSG msg;
  EXPECT_FALSE(GetMessage(msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);

  PostQuitMessage(4);
  // The false result here comes from WM_QUIT, which the loop posts again; it is taken out below so
  // no later test sees it.
  EXPECT_FALSE(zu::RunMessageLoopUntil([] { return false; }, 5000)) << "ended by WM_QUIT, not the time-out";
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) << "posted again for the outer loop";
  EXPECT_EQ(msg.message, WM_QUIT);
}

TEST(MessageQueue, FiltersLeaveOtherMessagesQueued) {
  auto a = reinterpret_cast<HWND>(0x10);
  auto b = reinterpret_cast<HWND>(0x20);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u);
  ASSERT_TRUE(PeekMessage(msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
}
