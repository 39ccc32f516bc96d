// Fixture of the query, pending and update tests: a registered client against the reference
// service, the process's shared cache made afresh in the test's profile, and a toolbar double
// that also records search updates.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cache/ZUVCache.h"
#include "tests/service/ServiceFixture.h"

namespace zuvtest {

class SearchToolbar : public FakeToolbar {
 public:
  bool UpdateSearch(IDispatch* document, uint32_t reason) override {
    searches.push_back({document, reason});
    return true;
  }
  std::vector<std::pair<IDispatch*, uint32_t>> searches;
};

// A page document as far as the client sees one: something to hold a reference on.
class FakeDocument : public zuv::com::Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
};

class RegisteredTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    CZUVCache::Destroy();  // the next GetInstance maps this profile's block
    api_ = std::make_unique<TestAPI>(&toolbar_);
    ASSERT_TRUE(api_->Register());
    ASSERT_TRUE(Pump([&] { return api_->Idle(); }));
    ASSERT_TRUE(api_->IsReady());
    toolbar_.reasons.clear();
  }
  void TearDown() override {
    api_.reset();
    CZUVCache::Destroy();
    ServiceTest::TearDown();
  }

  static CZUVCache& Cache() { return *CZUVCache::GetInstance(); }
  // The record of `target`; status -1 when there is none.
  static CZUVCache::CacheNode Record(const std::wstring& target) {
    CZUVCache::CacheNode record;
    record.Reset();
    if (!Cache().Get(target, record)) record.status = static_cast<uint32_t>(-1);
    return record;
  }
  // The context of the one request outstanding (a link batch's keys, each with its blank).
  std::wstring OutstandingContext() const { return api_->Outstanding() == 1 ? api_->Contexts().front() : L""; }
  bool WaitIdle() {
    return Pump([&] { return api_->Outstanding() == 0; });
  }

  SearchToolbar toolbar_;
  std::unique_ptr<TestAPI> api_;
};

}  // namespace zuvtest
