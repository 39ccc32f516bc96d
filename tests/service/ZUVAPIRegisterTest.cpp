// Registration and reload against the reference service on loopback: what is stored, what is
// sent, the throttles, the request mutex across processes, and every failure's clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "foundation/ZUVFoundation.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVProtect.h"
#include "server/Tokens.h"
#include "platform/kernel/Faults.h"
#include "tests/service/FakeRequest.h"
#include "tests/service/QueryFixture.h"
#include "tests/support/Child.h"

namespace zp = zuv::platform;

namespace zuvtest {
namespace {

bool IsLowerHex40(const std::wstring& text) {
  return text.size() == 40 && text.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

class Registration : public ServiceTest {
 protected:
  // Registers a client and waits for the answer.
  void RegisterNow(TestAPI& api) {
    ASSERT_TRUE(api.Register());
    ASSERT_TRUE(Pump([&] { return api.Idle(); }));
    ASSERT_TRUE(api.IsReady());
  }
  // Links the client's identity to a web-site account whose primary identity is another
  // one, as a login on the site does; a reload then hands the client that identity.
  zuvserver::Identity AccountOf(TestAPI& api) {
    zuvserver::Storage& storage = server_->storage();
    zuvserver::Identity primary = zuvserver::NewIdentity();
    auto user = storage.AddUser("alice");
    EXPECT_TRUE(user);
    EXPECT_TRUE(storage.AddIdentity(primary, std::string(40, 'e'), std::nullopt));
    EXPECT_TRUE(storage.LinkIdentity(primary.id, *user));
    EXPECT_TRUE(storage.LinkIdentity(zp::WideToUtf8(api.witnessId()), *user));
    EXPECT_TRUE(storage.SetPrimaryIdentity(*user, primary.id));
    return primary;
  }
};

TEST_F(Registration, FirstStartRegistersOnceAndKeepsTheKeyProtected) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetStr(L"trace", zp::Utf8ToWide(profile_.dir() + "/trace")));
  }
  ZUVResetTraceForTesting();
  TestAPI api(&bar_);
  EXPECT_FALSE(api.IsReady());
  ASSERT_TRUE(api.Register());
  EXPECT_TRUE(api.HoldsMutex()) << "held while the request is in flight";
  EXPECT_FALSE(RequestMutexFree());
  ASSERT_TRUE(Pump([&] { return !bar_.reasons.empty(); }));
  EXPECT_EQ(bar_.reasons, (std::vector<uint32_t>{ReasonRegistered}));
  EXPECT_TRUE(api.Idle());
  EXPECT_TRUE(RequestMutexFree());
  EXPECT_EQ(Requests("register"), 1u);

  EXPECT_TRUE(IsLowerHex40(Setting(L"extension_id")));
  std::wstring id = Setting(L"witness_id");
  std::wstring stored = Setting(L"witness_key");
  ASSERT_EQ(id.size(), 40u);
  EXPECT_TRUE(ZUVIsProtected(stored)) << "the key is not kept in the clear";
  auto issued = server_->storage().FindIdentity(zp::WideToUtf8(id));
  ASSERT_TRUE(issued);
  EXPECT_EQ(zp::WideToUtf8(api.witnessKey()), issued->key);
  EXPECT_EQ(stored.find(api.witnessKey()), std::wstring::npos);

  struct stat st {};
  ASSERT_EQ(stat((profile_.dir() + "/protect.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Registered: a second call sends nothing; a new client reads the pair back.
  EXPECT_TRUE(api.Register());
  EXPECT_EQ(Requests("register"), 1u);
  TestAPI other(nullptr);
  EXPECT_TRUE(other.IsReady());
  EXPECT_EQ(other.witnessKey(), api.witnessKey());

  ZUVResetTraceForTesting();  // closes the trace file
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(profile_.dir())) {
    if (entry.path().filename().string().rfind("trace.", 0) == 0) trace += ReadFile(entry.path().string());
  }
  EXPECT_NE(trace.find("CZUVAPI::Register()"), std::string::npos);
  EXPECT_EQ(trace.find(issued->key), std::string::npos) << "the witness key never reaches the trace";
}

TEST_F(Registration, AnswerFailuresReleaseTheMutexAndStoreNothing) {
  zuv::msxml::SetRequestTimeoutMs(300);
  struct Case {
    const char* name;
    zuvserver::Fault fault;
  };
  const Case cases[] = {
      {"HTTP 500", {.status = 500}},
      {"malformed XML", {.malformed = true}},
      {"empty body", {.empty = true}},
      // Every time: the client retries once on a fresh connection when a reused one dies.
      {"dropped connection", {.drop = true, .count = -1}},
      {"no answer before the time-out", {.delayMs = 1500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fault("register", c.fault);
    TestAPI api(&bar_);
    ASSERT_TRUE(api.Register());
    ASSERT_TRUE(Pump([&] { return api.Idle(); }));
    EXPECT_TRUE(RequestMutexFree());
    EXPECT_TRUE(Setting(L"witness_id").empty());
    EXPECT_TRUE(Setting(L"witness_key").empty());
    EXPECT_FALSE(api.IsReady());
    EXPECT_TRUE(bar_.reasons.empty());
    Fault("register", {.count = 0});
  }
}

TEST_F(Registration, TwoProcessesRegisteringAtOnceSendOneRequest) {
  Fault("register", {.delayMs = 500});
  Signal sent, refused;
  Child first([&] {
    TestAPI api(nullptr);
    if (!api.Register()) return 10;
    sent.Raise();
    if (!refused.WaitRaised(5000)) return 11;
    if (!Pump([&] { return api.Idle(); })) return 12;
    return api.IsReady() ? 0 : 13;
  });
  Child second([&] {
    if (!sent.WaitRaised(5000)) return 20;
    TestAPI api(nullptr);
    bool result = api.Register();
    refused.Raise();
    return !result && api.Idle() ? 0 : 21;
  });
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(Requests("register"), 1u);
  EXPECT_EQ(Setting(L"witness_id").size(), 40u);
}

TEST_F(Registration, RetriesWaitLongerEachAttemptAndStopAfterFifteen) {
  Fault("register", {.status = 500, .count = -1});
  TestAPI api(&bar_);
  int64_t clock = 0;
  int64_t lastSend = 0;
  size_t sends = 0;
  // Each row: time since the last request when the call is made, what it answers, and
  // whether it sends. The n-th call needs n minutes. Real time runs on under the moved clock,
  // so a call meant to come too early keeps ten seconds of margin.
  struct Row {
    int call;
    int64_t sinceLastMs;
    bool result;
    bool sends;
  };
  std::vector<Row> rows = {{1, 0, true, true}, {2, 60000, true, false}, {3, 3 * 60000 - 10000, true, false},
                           {4, 4 * 60000, true, true}};
  for (int call = 5; call <= 20; ++call) rows.push_back({call, call * 60000LL, call <= 15, call <= 15});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    clock = lastSend + row.sinceLastMs;
    zp::SetClockOffsetMs(clock);
    EXPECT_EQ(api.Register(), row.result);
    if (row.sends) {
      ++sends;
      lastSend = clock;
    }
    ASSERT_TRUE(Pump([&] { return api.Idle() && Requests("register") == sends; }));
    EXPECT_EQ(Requests("register"), sends);
  }
  EXPECT_FALSE(api.IsReady());
}

TEST_F(Registration, ReloadTwiceWithinFiveMinutesSendsOnce) {
  TestAPI api(&bar_);
  api.SetSharedCache(&cache_);
  RegisterNow(api);
  zuvserver::Identity primary = AccountOf(api);
  const std::wstring reload = zp::Utf8ToWide(primary.id);

  ASSERT_TRUE(api.Reload(reload));
  ASSERT_TRUE(Pump([&] { return bar_.myUpdates == 1 && api.Idle(); }));
  EXPECT_EQ(cache_.invalidations, 1);
  EXPECT_EQ(zp::WideToUtf8(Setting(L"witness_id")), primary.id) << "the account's pair replaces the first";
  EXPECT_EQ(zp::WideToUtf8(api.witnessKey()), primary.key);

  zp::SetClockOffsetMs(300000 - 10000);  // real time runs on under the moved clock
  EXPECT_TRUE(api.Reload(reload)) << "too early: nothing sent, no failure";
  EXPECT_TRUE(api.Idle());
  zp::SetClockOffsetMs(300000);
  ASSERT_TRUE(api.Reload(reload));
  ASSERT_TRUE(Pump([&] { return bar_.myUpdates == 2 && api.Idle(); }));
  EXPECT_EQ(Requests("reload"), 2u);
}

TEST_F(Registration, AReloadSignedWithTheWrongKeyIsRefused) {
  TestAPI api(&bar_);
  api.SetSharedCache(&cache_);
  RegisterNow(api);
  zuvserver::Identity primary = AccountOf(api);
  std::wstring id = Setting(L"witness_id");
  std::wstring& key = api.witnessKey();
  key[0] = key[0] == L'0' ? L'1' : L'0';

  ASSERT_TRUE(api.Reload(zp::Utf8ToWide(primary.id)));
  ASSERT_TRUE(Pump([&] { return api.Idle(); }));
  EXPECT_EQ(Requests("reload"), 1u);
  EXPECT_EQ(bar_.myUpdates, 0);
  EXPECT_EQ(cache_.invalidations, 0);
  EXPECT_EQ(Setting(L"witness_id"), id) << "a refused reload changes nothing";
  EXPECT_TRUE(RequestMutexFree());
}

TEST_F(Registration, ARegisterDuringItsOwnRequestMeetsTheThrottleNotTheMutex) {
  Fault("register", {.delayMs = 300});
  TestAPI api(&bar_);
  ASSERT_TRUE(api.Register());
  EXPECT_TRUE(api.Register()) << "the same window takes the mutex again and is too early";
  EXPECT_EQ(api.Outstanding(), 1u);
  ASSERT_TRUE(Pump([&] { return api.Idle(); }));
  EXPECT_TRUE(RequestMutexFree()) << "every level given back";
  EXPECT_EQ(Requests("register"), 1u);
  EXPECT_TRUE(api.IsReady());
}

TEST_F(Registration, NoHandlerRunsAfterItsClientIsDestroyed) {
  Fault("register", {.delayMs = 300});
  {
    TestAPI api(&bar_);
    ASSERT_TRUE(api.Register());
    EXPECT_EQ(api.Outstanding(), 1u);
  }
  EXPECT_TRUE(RequestMutexFree()) << "the destructor lets the mutex go";
  ASSERT_TRUE(Pump([&] { return Requests("register") == 1; }));
  PumpFor(500);
  EXPECT_TRUE(bar_.reasons.empty());
  EXPECT_TRUE(Setting(L"witness_id").empty());
}

TEST_F(Registration, ErrorReportsReachTheServiceThroughPoke) {
  CZUVError::SetSender(&CZUVAPI::SendErrorReport);
  CZUVError::ReportError(L"0", L"CZUVAPI::Test", L".\\service\\ZUVTest.cpp", 56);
  // The report's client is gone already; its request still arrives.
  ASSERT_TRUE(Pump([&] { return !server_->storage().Errors().empty(); }));
  auto errors = server_->storage().Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].function, "CZUVAPI::Test");
  EXPECT_EQ(errors[0].file, CZUVError::FileCode(L".\\service\\ZUVTest.cpp"));
  EXPECT_EQ(errors[0].line, 56);
  EXPECT_EQ(errors[0].version, "msie-20090130");
}

// A new pair whose storing fails part-way (the key file, the hive): the pair the service
// issued before still signs requests that it accepts. Both the new key's write and its
// undoing refused: the pair left is never used, so the add-on registers afresh.
class IdentityFaults : public RegisteredTest {
 protected:
  // A register answer with a good new pair, handled as it arrives.
  void AnswerNewPair() {
    TestAPI client(nullptr);
    ASSERT_TRUE(client.CreateReMutex());
    ASSERT_TRUE(client.TryTakeReMutex());
    const std::string body = "<register id=\"" + std::string(40, 'N') + "\" key=\"" +
                             std::string("0123456789abcdef0123456789abcdef01234567") + "\"/>";
    ComPtr<IXMLHTTPRequest> request(new FakeRequest(4, 200, body));
    EXPECT_EQ(client.OnRegisterEvent(request.get(), std::wstring(), nullptr), 1);
  }
  bool Answered(TestAPI& client, const wchar_t* target) {
    return client.Query(target) && Pump([&] { return client.Outstanding() == 0; }) &&
           Record(target).status == CZUVCache::StatusQuery && Record(target).reputation[0] == 93;
  }
};

TEST_F(IdentityFaults, AFailureWhileStoringANewPairLeavesTheOldOneWorking) {
  const std::wstring oldId = api_->witnessId();
  const std::string keyFile = profile_.dir() + "/protect.key";
  struct Case {
    const char* name;
    uint32_t skip;   // writes let through
    uint32_t count;  // writes refused after them
    bool keyFile;    // the key file unusable
  };
  const Case cases[] = {
      {"the hive refuses the first value", 0, 1, false},
      {"the hive refuses the second value", 1, 1, false},
      {"the key file is not usable", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.keyFile) {
      ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
    }
    if (c.count) zp::ArmFault(zp::FaultPoint::RegistryWrite, c.skip, c.count, zp::ERROR_WRITE_FAULT);
    AnswerNewPair();
    zp::DisarmFaults();
    ASSERT_EQ(chmod(keyFile.c_str(), 0600), 0);
    TestAPI fresh(nullptr);
    EXPECT_TRUE(fresh.IsReady());
    EXPECT_EQ(fresh.witnessId(), oldId);
    EXPECT_TRUE(Answered(fresh, L"example.com")) << "the service accepts what the old pair signs";
  }

  zp::ArmFault(zp::FaultPoint::RegistryWrite, 1, 2, zp::ERROR_WRITE_FAULT);
  AnswerNewPair();
  zp::DisarmFaults();
  TestAPI fresh(nullptr);
  EXPECT_FALSE(fresh.IsReady()) << "a key sealed for the new identifier is not the old one's";
  ASSERT_TRUE(fresh.Register());
  ASSERT_TRUE(Pump([&] { return fresh.Idle(); }));
  EXPECT_TRUE(fresh.IsReady());
  EXPECT_TRUE(Answered(fresh, L"example.com"));
}

}  // namespace
}  // namespace zuvtest
