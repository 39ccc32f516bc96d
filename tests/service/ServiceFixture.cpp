/*
 * Starts the reference server for each service test, with its data under the test profile, points
 * the profile's settings at it, and counts error reports through a replaced sender. TearDown
 * restores the default request timeout before stopping the server. Pump runs this thread's message
 * loop until a condition holds or time runs out, and PumpFor runs it for a fixed time.
 * RequestMutexFree probes the per-user request mutex from a separate thread.
 */
#include "tests/service/ServiceFixture.h"

#include <thread>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Text.h"
#include "platform/user32/MessageQueue.h"
#include "prefs/ZUVPrefs.h"
#include "tests/support/UseServer.h"

namespace zuvtest {

// Static so the captureless lambda given to SetSender can count into it.
int ServiceTest::reports_ = 0;

void ServiceTest::SetUp() {
  zuvserver::ServerOptions options;
  options.dataDir = profile_.dir() + "/server";
  server_ = std::make_unique<zuvserver::ReputationServer>(options);
  std::string error;
  ASSERT_TRUE(server_->Start(error)) << error;
  UseServer(*server_);
  reports_ = 0;
  CZUVError::SetSender([](const std::wstring&, int, int) { ++reports_; });
}

void ServiceTest::TearDown() {
  // Restores the default so a shorter timeout set by one test does not carry into the next.
  zuv::msxml::SetRequestTimeoutMs(zuv::msxml::kDefaultRequestTimeoutMs);
  PumpFor(0);
  if (server_) server_->Stop();
}

bool ServiceTest::Pump(const std::function<bool()>& done, uint32_t timeoutMs) {
  return zuv::user32::RunMessageLoopUntil(done, timeoutMs);
}

// The condition never holds, so the loop always runs for the full ms.
void ServiceTest::PumpFor(uint32_t ms) { zuv::user32::RunMessageLoopUntil([] { return false; }, ms); }

std::wstring ServiceTest::Setting(const wchar_t* name) {
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  std::wstring value;
  prefs.GetStr(name, value);
  return value;
}

bool ServiceTest::RequestMutexFree() {
  bool free = false;
  // The probe runs on a thread of its own, joined before returning, so the result tells whether a
  // thread other than the caller can take the mutex.
  std::thread other([&] {
    std::wstring sid;
    ZUVGetCurrentUserTextualSid(sid);
    zuv::platform::NamedMutex mutex;
    zuv::platform::ErrorCode error;
    // The name joins a fixed prefix with the current user's SID; if it cannot be opened, free
    // stays false.
    if (!mutex.Open(L"3B7E9C14-5A2D-4F86-9E0B-C41D7A25F963-" + sid, error)) return;
    // A zero wait never blocks, and a successful take is released at once so the mutex is left as
    // it was found.
    free = mutex.Wait(0, error) == zuv::platform::WaitResult::Acquired;
    if (free) mutex.Release(error);
  });
  other.join();
  return free;
}

}  // namespace zuvtest
