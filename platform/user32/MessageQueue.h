// Per-thread message queues and timers: the part of the window system that delivers work to
// a thread. Every thread that asks gets its own queue; other threads post to it by thread id,
// and the thread pumps it with GetMessage / PeekMessage and DispatchMessage, the way a
// browser window's thread runs its loop.
//
// Sections: messages and their ids; posting; pumping; timers; running a loop until a
// condition (for tools and tests).
//
// Order: posted messages in the order posted; WM_TIMER only when nothing is posted (as the
// original system generates it), at most one pending per timer. Timers use the monotonic
// clock and are never moved by the test clock offset.
#pragma once

#include <cstdint>
#include <functional>

// --- Messages ---------------------------------------------------------------------------
struct HWND__;
using HWND = HWND__*;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct MSG {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint64_t time = 0;  // monotonic milliseconds when it was posted or generated
};

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

inline constexpr uint32_t PM_NOREMOVE = 0x0000;
inline constexpr uint32_t PM_REMOVE = 0x0001;

// --- Posting ----------------------------------------------------------------------------
// Makes sure the calling thread has a queue (the original creates it on a thread's first
// window-system call).
void EnsureMessageQueue();

// Posts to the queue of `threadId`; false when that thread has no queue (any more).
bool PostThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);

// Posts a message for `hwnd` to the queue of the window's thread (the calling thread's
// queue while windows are not yet part of the platform).
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// Posts WM_QUIT with `exitCode` to the calling thread's queue.
void PostQuitMessage(int exitCode);

namespace zuv::user32 {
// Work for another thread: `task` runs on thread `threadId` when its loop dispatches the
// message that carries it, in order with the thread's other posted messages. False when the
// thread has no queue; the task is then destroyed unrun. Tasks still queued when their thread
// ends are destroyed unrun on that thread.
bool PostTask(uint32_t threadId, std::function<void()> task);

// Windows are added by the window system: it routes DispatchMessage of a message for a
// window to the window's procedure through this hook.
using WindowDispatcher = LRESULT (*)(const MSG& msg);
void SetWindowDispatcher(WindowDispatcher dispatcher);
}  // namespace zuv::user32

// --- Pumping ----------------------------------------------------------------------------
// Waits for a message. False for WM_QUIT (its code in msg.wParam), true otherwise.
bool GetMessage(MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax);
// Looks without waiting; true when a message was there (removed with PM_REMOVE).
bool PeekMessage(MSG& msg, HWND hwnd, uint32_t filterMin, uint32_t filterMax, uint32_t flags);
// Runs what the message stands for: a posted task, a timer's callback, a window procedure.
LRESULT DispatchMessage(const MSG& msg);

// --- Timers -----------------------------------------------------------------------------
using TIMERPROC = std::function<void(HWND hwnd, uint32_t message, UINT_PTR id, uint32_t time)>;

// Starts or restarts timer `id` of `hwnd` on the calling thread, firing every `elapseMs`
// (at least 10 ms). A null `hwnd` makes a thread timer with a new id. `proc` runs when its
// WM_TIMER is dispatched. Answers the timer's id, 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, uint32_t elapseMs, TIMERPROC proc);
// Stops the timer and removes its pending WM_TIMER; false when there was no such timer.
bool KillTimer(HWND hwnd, UINT_PTR id);

// --- Running a loop ---------------------------------------------------------------------
namespace zuv::user32 {
// Pumps the calling thread's queue until `done()` holds (checked after every message and at
// least every 10 ms) or `timeoutMs` pass. True when `done()` held. WM_QUIT ends the loop too
// and is posted again for an outer loop.
bool RunMessageLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs);
// Dispatches everything that is ready now, without waiting.
void DrainMessages();
}  // namespace zuv::user32
