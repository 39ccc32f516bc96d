// The service tests' fixture: a fresh profile, the reference service in-process on loopback
// with the profile's settings pointing at it, and doubles for the toolbar and the cache.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/ReputationServer.h"
#include "service/ZUVAPI.h"
#include "tests/support/Profile.h"

namespace zuvtest {

// Records what the client hands the toolbar.
class FakeToolbar : public IZUVToolbar {
 public:
  bool UpdateBar(uint32_t reason) override {
    reasons.push_back(reason);
    return true;
  }
  bool UpdateMy() override {
    ++myUpdates;
    return true;
  }
  void SetServerMessage(const ZUVServerMessage& m) override { message = m; }
  void ClearUserInfo() override { users.clear(); }
  bool AddUserInfo(const ZUVUserInfo& info) override {
    users.push_back(info);
    return true;
  }

  std::vector<uint32_t> reasons;
  int myUpdates = 0;
  ZUVServerMessage message;
  std::vector<ZUVUserInfo> users;
};

// Records the marks the client clears and the invalidations it asks for; holds no records.
class FakeCache : public IZUVSharedCache {
 public:
  bool NormalizeTarget(const std::wstring&, std::wstring&) override { return false; }
  bool Create(const std::wstring&) override { return false; }
  bool Get(const std::wstring&, CZUVCache::CacheNode&) override { return false; }
  bool SetInprogress(const std::wstring& target, int inprogress) override {
    cleared.push_back(target);
    return inprogress == 0;
  }
  bool SetStatus(const std::wstring&, uint32_t) override { return false; }
  bool SetUpdated(const std::wstring&, uint64_t) override { return false; }
  bool SetData(const std::wstring&, const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
               uint32_t) override {
    return false;
  }
  bool Invalidate() override {
    ++invalidations;
    return true;
  }
  std::vector<std::wstring> cleared;
  int invalidations = 0;
};

// The client with its inner state open to the tests.
class TestAPI : public CZUVAPI {
 public:
  explicit TestAPI(IZUVToolbar* bar) : CZUVAPI(bar, nullptr) {}
  using CZUVAPI::TryTakeReMutex;
  bool HoldsMutex() const { return HoldsReMutex(); }
  size_t Outstanding() const { return requests_.size(); }
  std::vector<std::wstring> Contexts() const {
    std::vector<std::wstring> contexts;
    for (const auto& [event, context] : requests_) contexts.push_back(context);
    return contexts;
  }
  bool Idle() const { return !HoldsReMutex() && requests_.empty(); }
  std::unordered_map<std::wstring, std::wstring>& nonces() { return nonces_; }
  std::wstring& witnessKey() { return witnessKey_; }
  const std::wstring& witnessId() const { return witnessId_; }
};

class ServiceTest : public ProfileTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Pumps this thread's messages until `done` holds; false after `timeoutMs`.
  static bool Pump(const std::function<bool()>& done, uint32_t timeoutMs = 10000);
  // Pumps for a while whatever happens.
  static void PumpFor(uint32_t ms);

  static std::wstring Setting(const wchar_t* name);
  // True when another thread can take the request mutex (nobody holds it).
  static bool RequestMutexFree();
  size_t Requests(const char* endpoint) { return server_->RequestCount(endpoint); }
  void Fault(const char* endpoint, const zuvserver::Fault& fault) { server_->faults().Set(endpoint, fault); }

  std::unique_ptr<zuvserver::ReputationServer> server_;
  FakeToolbar bar_;
  FakeCache cache_;
  static int reports_;  // error reports raised since SetUp
};

}  // namespace zuvtest
