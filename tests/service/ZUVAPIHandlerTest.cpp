// The register and reload handlers fed answers directly, the completion object's life, the
// nonce table and the attribute helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/ZUVFoundation.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "service/ZUVProtect.h"
#include "tests/service/FakeRequest.h"
#include "tests/service/ServiceFixture.h"

namespace zp = zuv::platform;

namespace zuvtest {
namespace {

// A well-formed pair: a 40-character identifier and a 40-character lower-case hexadecimal key, the
// shapes the register table accepts.
const std::string kId(40, 'I');
const std::string kKey = "00112233445566778899aabbccddeeff00112233";

// Feeds handlers FakeRequest answers directly; no server is involved.
class Handlers : public ProfileTest {
 protected:
  void SetUp() override {
    reports = 0;
    // The static counter lets the captureless sender lambda count reports.
    CZUVError::SetSender([](const std::wstring&, int, int) { ++reports; });
  }
  static std::wstring Setting(const wchar_t* name) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    std::wstring value;
    prefs.GetStr(name, value);
    return value;
  }
  // Runs a handler on an answer while the client holds the request mutex, as it does
  // after sending.
  int Answer(TestAPI& api, bool reload, int32_t state, int32_t status, const std::string& body) {
    // The mutex is taken first because the handler releases it when it ends the request; the tests
    // then check HoldsMutex against the result.
    EXPECT_TRUE(api.CreateReMutex());
    EXPECT_TRUE(api.TryTakeReMutex());
    ComPtr<IXMLHTTPRequest> request(new FakeRequest(state, status, body));
    return reload ? api.OnReloadEvent(request.get(), L"ctx", nullptr)
                  : api.OnRegisterEvent(request.get(), std::wstring(), nullptr);
  }

  FakeToolbar bar_;
  static inline int reports = 0;
};

// One register element, preceded by the XML declaration.
std::string Register(const std::string& id, const std::string& key) {
  return "<?xml version=\"1.0\"?><register id=\"" + id + "\" key=\"" + key + "\"/>";
}

TEST_F(Handlers, RegisterAnswersTable) {
  struct Case {
    const char* name;
    int32_t state;
    int32_t status;
    std::string body;
    int result;
    bool idStored;
    bool keyStored;
    int reports;
    bool updateBar;  // one element found: the toolbar hears of it whatever was stored
  };
  // The declaration `<?xml version="1.0"?>` is 21 characters, so this keeps only the element.
  const std::string one = Register(kId, kKey).substr(21);  // without the declaration
  // A result of 0 means the handler is not done (still loading), and 1 means it ended the request.
  // Bad identifiers or keys give one report and store nothing, while a missing element,
  // duplicates, HTTP errors and no answer give no report.
  const Case cases[] = {
      {"still loading", 3, 200, "", 0, false, false, 0, false},
      {"valid", 4, 200, Register(kId, kKey), 1, true, true, 0, true},
      // Neither value is stored unless both are good.
      {"39-character key", 4, 200, Register(kId, kKey.substr(1)), 1, false, false, 1, true},
      {"upper-case key", 4, 200, Register(kId, "00112233445566778899AABBCCDDEEFF00112233"), 1, false, false, 1, true},
      {"key not hexadecimal", 4, 200, Register(kId, "g0112233445566778899aabbccddeeff00112233"), 1, false, false, 1,
       true},
      {"41-character id", 4, 200, Register(kId + "I", kKey), 1, false, false, 1, true},
      {"no key", 4, 200, "<register id=\"" + kId + "\"/>", 1, false, false, 1, true},
      {"two elements", 4, 200, "<r>" + one + one + "</r>", 1, false, false, 0, false},
      {"deep inside", 4, 200, "<a><b>" + one + "</b></a>", 1, true, true, 0, true},
      {"no such element", 4, 200, "<reload id=\"" + kId + "\" key=\"" + kKey + "\"/>", 1, false, false, 0, false},
      {"not XML", 4, 200, "register id=x", 1, false, false, 1, false},
      {"HTTP 404", 4, 404, Register(kId, kKey), 1, false, false, 0, false},
      {"HTTP 500", 4, 500, Register(kId, kKey), 1, false, false, 0, false},
      {"no answer", 4, -1, "", 1, false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedProfile profile;  // also forgets the places already reported
    // Reset for each case so the count covers this answer only.
    reports = 0;
    FakeToolbar bar;
    TestAPI api(&bar);
    EXPECT_EQ(Answer(api, false, c.state, c.status, c.body), c.result);
    // The mutex stays held only while the handler returns 0.
    EXPECT_EQ(api.HoldsMutex(), c.result == 0) << "released whenever the request ends";
    EXPECT_EQ(Setting(L"witness_id").size(), c.idStored ? 40u : 0u);
    EXPECT_EQ(!Setting(L"witness_key").empty(), c.keyStored);
    // Ready only when both values were stored.
    EXPECT_EQ(api.IsReady(), c.idStored && c.keyStored);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(bar.reasons, c.updateBar ? std::vector<uint32_t>{ReasonRegistered} : std::vector<uint32_t>{});
  }
}

// A good reload pair invalidates the cache once and updates my site once, with no toolbar reason.
TEST_F(Handlers, ReloadAnswerReplacesThePairInvalidatesTheCacheAndUpdatesMySite) {
  FakeCache cache;
  TestAPI api(&bar_);
  api.SetSharedCache(&cache);
  std::string body = "<reload id=\"" + kId + "\" key=\"" + kKey + "\"/>";
  EXPECT_EQ(Answer(api, true, 4, 200, body), 1);
  EXPECT_FALSE(api.HoldsMutex());
  EXPECT_TRUE(api.IsReady());
  EXPECT_EQ(zp::WideToUtf8(api.witnessKey()), kKey);
  EXPECT_EQ(cache.invalidations, 1);
  EXPECT_EQ(bar_.myUpdates, 1);
  EXPECT_TRUE(bar_.reasons.empty());

  // A bad pair: no error report from the reload handler; the old identity stays cached.
  EXPECT_EQ(Answer(api, true, 4, 200, "<reload id=\"short\" key=\"" + kKey + "\"/>"), 1);
  // A bad reload pair raises no error report.
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(api.HoldsMutex());
}

// A good identifier with a bad key, or a key sealed for another identifier: the stored pair
// stays whole, for the client that got the answer and for every other.
TEST_F(Handlers, ABadKeyLeavesThePreviousIdentityWhole) {
  TestAPI api(&bar_);
  // Registers first so a stored pair exists to be kept.
  ASSERT_EQ(Answer(api, false, 4, 200, Register(kId, kKey)), 1);
  ASSERT_TRUE(api.IsReady());
  const std::string newId(40, 'J');
  // A 39-character key and an upper-case key.
  for (const std::string& badKey : {kKey.substr(1), std::string("00112233445566778899AABBCCDDEEFF00112233")}) {
    SCOPED_TRACE(badKey);
    EXPECT_EQ(Answer(api, true, 4, 200, "<reload id=\"" + newId + "\" key=\"" + badKey + "\"/>"), 1);
    EXPECT_EQ(zp::WideToUtf8(Setting(L"witness_id")), kId);
    // A fresh client reads the pair from settings, so this checks what was stored, not only the
    // first client's memory.
    TestAPI other(nullptr);
    for (TestAPI* client : {&api, &other}) {
      EXPECT_TRUE(client->IsReady());
      EXPECT_EQ(zp::WideToUtf8(client->witnessId()), kId);
      EXPECT_EQ(zp::WideToUtf8(client->witnessKey()), kKey);
    }
  }
  std::wstring sealed;
  // Seals the key under a label naming newId while witness_id still holds kId, so a fresh client
  // rejects it.
  ASSERT_TRUE(ZUVProtectData(zp::Utf8ToWide(kKey), zp::Utf8ToWide("witness_key:" + newId), sealed));
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    ASSERT_TRUE(prefs.SetStr(L"witness_key", sealed));
  }
  EXPECT_FALSE(TestAPI(nullptr).IsReady());
}

TEST_F(Handlers, AStoredPlainKeyIsAcceptedAndAForeignOrDamagedOneIsNot) {
  {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    prefs.SetStr(L"witness_id", zp::Utf8ToWide(kId));
    prefs.SetStr(L"witness_key", zp::Utf8ToWide(kKey));
  }
  // A plain 40-character stored key is still accepted.
  EXPECT_TRUE(TestAPI(nullptr).IsReady()) << "a plain 40-character value from before";

  std::wstring sealed;
  ASSERT_TRUE(ZUVProtectData(zp::Utf8ToWide(kKey), L"witness_key", sealed));
  std::wstring other;
  ASSERT_TRUE(ZUVProtectData(zp::Utf8ToWide(kKey), L"something_else", other));
  std::wstring damaged = sealed;
  // Swaps the third character from the end between 'A' and 'B', so the value always changes.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == L'A' ? L'B' : L'A';
  struct Case {
    const char* name;
    std::wstring stored;
    bool ready;
  };
  for (const Case& c : {Case{"protected", sealed, true}, Case{"sealed for another value", other, false},
                        Case{"damaged", damaged, false}, Case{"39 plain characters", zp::Utf8ToWide(kKey.substr(1)), false}}) {
    SCOPED_TRACE(c.name);
    {
      CZUVPrefs prefs(ZUV_KEY_MAIN);
      prefs.SetStr(L"witness_key", c.stored);
    }
    TestAPI api(nullptr);
    EXPECT_EQ(api.IsReady(), c.ready);
  }

  // A key file others can read is not used (and not replaced).
  ASSERT_EQ(chmod((profile_.dir() + "/protect.key").c_str(), 0644), 0);
  std::wstring refused;
  EXPECT_FALSE(ZUVProtectData(L"x", L"witness_key", refused));
  std::wstring plain;
  EXPECT_FALSE(ZUVUnprotectData(sealed, L"witness_key", plain));
}

// A handler that counts its calls and finishes when told.
class Counting : public TestAPI {
 public:
  Counting() : TestAPI(nullptr) {}
  // Records the context and returns 1 only once finish is set, so the completion object stays
  // alive until then.
  int OnCount(IXMLHTTPRequest*, const std::wstring& context, void*) {
    ++calls;
    lastContext = context;
    return finish ? 1 : 0;
  }
  using CZUVAPI::requests_;
  int calls = 0;
  bool finish = false;
  std::wstring lastContext;
};

TEST_F(Handlers, CompletionObjectsCallTheirHandlerUntilItFinishesThenLeave) {
  Counting api;
  ComPtr<IXMLHTTPRequest> request(new FakeRequest(4, 200, ""));
  auto* event = new CZUVAPI::XMLHttpEvent(request.get(), &api, static_cast<CZUVAPI::Handler>(&Counting::OnCount),
                                          L"context", nullptr);
  // Registered under its context so its removal shows when it ends.
  api.requests_[event] = L"context";
  // AddRef and Release both report 1, so references do not decide the object's life; its handler
  // finishing does.
  EXPECT_EQ(event->AddRef(), 1u);
  EXPECT_EQ(event->Release(), 1u);
  void* unknown = nullptr;
  // Only IDispatch and the document-events interface are answered.
  EXPECT_EQ(event->QueryInterface(GUID_NULL, &unknown), E_NOINTERFACE);
  EXPECT_EQ(event->QueryInterface(IDispatch::kIID, &unknown), S_OK);
  EXPECT_EQ(event->QueryInterface(DIID_XMLDOMDocumentEvents, &unknown), S_OK);
  DISPID id;
  EXPECT_EQ(event->GetIDsOfNames(L"x", id), E_NOTIMPL);

  // Other DISPIDs return S_OK without reaching the handler.
  EXPECT_EQ(event->Invoke(7, DISPATCH_METHOD, DISPPARAMS{}, nullptr), S_OK);
  EXPECT_EQ(api.calls, 0) << "only DISPID_VALUE reaches the handler";
  event->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, nullptr);
  event->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, nullptr);
  EXPECT_EQ(api.calls, 2);
  EXPECT_EQ(api.lastContext, L"context");
  // Still registered while the handler returns 0.
  EXPECT_EQ(api.requests_.size(), 1u);
  api.finish = true;
  event->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, nullptr);  // ends its life
  EXPECT_EQ(api.calls, 3);
  EXPECT_TRUE(api.requests_.empty());

  // Made without a handler: reported, and gone at its first state change, calling nothing.
  reports = 0;
  // Made with no handler: one report at construction.
  auto* orphan = new CZUVAPI::XMLHttpEvent(request.get(), &api, nullptr, L"", nullptr);
  api.requests_[orphan] = L"";
  EXPECT_EQ(reports, 1);
  // The first state change removes it without calling anything.
  orphan->OnReadyStateChange();
  EXPECT_TRUE(api.requests_.empty());
  EXPECT_EQ(api.calls, 3);
}

// States 1 to 3 give 0, 4 with 200 gives -1, and 4 with 404, 500 or no answer gives 1.
// OnIgnoreEvent finishes (returns 1) on any nonzero check, and a null request checks as 1.
TEST_F(Handlers, StatusChecksTable) {
  TestAPI api(nullptr);
  struct Case {
    int32_t state;
    int32_t status;
    int expected;
  };
  for (const Case& c : {Case{1, 200, 0}, Case{2, 200, 0}, Case{3, 200, 0}, Case{4, 200, -1}, Case{4, 404, 1},
                        Case{4, 500, 1}, Case{4, -1, 1}}) {
    ComPtr<IXMLHTTPRequest> request(new FakeRequest(c.state, c.status, ""));
    EXPECT_EQ(api.CheckRequestStatus(request.get()), c.expected) << c.state << " " << c.status;
    EXPECT_EQ(api.OnIgnoreEvent(request.get(), L"", nullptr), c.expected == 0 ? 0 : 1);
  }
  EXPECT_EQ(api.CheckRequestStatus(nullptr), 1);
}

TEST_F(Handlers, ClearNoncesRemovesWhatItFindsAndClearsTheMarks) {
  FakeCache cache;  // outlives the client, which clears what it still holds when it goes
  TestAPI api(nullptr);
  api.SetSharedCache(&cache);
  api.nonces() = {{L"n1", L"a.example"}, {L"n2-0", L"b.example"}, {L"n2-1", L"c.example"}, {L"n3", L"d.example"}};
  // Splits on spaces and skips empty pieces and unknown nonces. It clears each found target's
  // in-progress mark in the list's order, then removes that nonce.
  api.ClearNonces(L"n1 n2-0  unknown n2-1 ");
  EXPECT_EQ(cache.cleared, (std::vector<std::wstring>{L"a.example", L"b.example", L"c.example"}));
  ASSERT_EQ(api.nonces().size(), 1u);
  EXPECT_EQ(api.nonces().count(L"n3"), 1u);
  // An empty or all-blank list changes nothing.
  api.ClearNonces(L"");
  api.ClearNonces(L"   ");
  EXPECT_EQ(api.nonces().size(), 1u);
}

// With a maximum of 100: 0 and 100 pass, 101 and -1 fail. Leading digits are read ("7x" gives 7),
// a leading space is skipped (" 12" gives 12), and empty, missing and overflowing values fail.
TEST_F(Handlers, AttributeHelpersTable) {
  ComPtr<IXMLDOMDocument> document;
  ASSERT_TRUE(zuv::msxml::ParseXmlDocument(
      "<e zero=\"0\" hundred=\"100\" over=\"101\" neg=\"-1\" sev=\"7x\" blank=\" 12\" empty=\"\" "
      "huge=\"99999999999\" version=\"20090131\"/>",
      document));
  ComPtr<IXMLDOMElement> element;
  ASSERT_EQ(document->get_documentElement(element), S_OK);
  TestAPI api(nullptr);
  struct Case {
    const wchar_t* name;
    bool ok;
    int32_t value;
  };
  for (const Case& c : {Case{L"zero", true, 0}, Case{L"hundred", true, 100}, Case{L"over", false, 0},
                        Case{L"neg", false, 0}, Case{L"sev", true, 7}, Case{L"blank", true, 12},
                        Case{L"empty", false, 0}, Case{L"missing", false, 0}, Case{L"huge", false, 0}}) {
    // -5 is a sentinel; the value is compared only when the call succeeds.
    int32_t value = -5;
    EXPECT_EQ(api.GetIntFromAttribute(element.get(), c.name, value, 100), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }

  // Stores the element's version attribute as update_version.
  EXPECT_TRUE(api.SetIntPrefFromAttribute(element.get()));
  CZUVPrefs prefs(ZUV_KEY_MAIN);
  uint32_t version = 0;
  ASSERT_TRUE(prefs.GetInt(L"update_version", version));
  EXPECT_EQ(version, 20090131u);

  // A length of 0 accepts any length, while 3 refuses the two-character "7x"; an empty value, a
  // missing attribute or a null element also fail.
  EXPECT_TRUE(api.SetStrPrefFromAttribute(element.get(), L"sev", 0, L"plain_value")) << "0: any length";
  EXPECT_FALSE(api.SetStrPrefFromAttribute(element.get(), L"sev", 3, L"plain_value"));
  EXPECT_FALSE(api.SetStrPrefFromAttribute(element.get(), L"empty", 0, L"plain_value"));
  EXPECT_FALSE(api.SetStrPrefFromAttribute(element.get(), L"missing", 0, L"plain_value"));
  EXPECT_FALSE(api.SetStrPrefFromAttribute(nullptr, L"sev", 0, L"plain_value"));
  std::wstring stored;
  ASSERT_TRUE(prefs.GetStr(L"plain_value", stored));
  // The raw attribute text is stored, not the parsed number.
  EXPECT_EQ(stored, L"7x");
}

}  // namespace
}  // namespace zuvtest

namespace zuvtest {
namespace {

// A request that offers the document-events connection point and counts subscriptions.
class SubscribableRequest : public FakeRequest, public IConnectionPointContainer, public IConnectionPoint {
 public:
  // Adds the connection point for document events. Advise needs a sink that offers IDispatch,
  // hands out cookie 77 and counts the subscription; Unadvise with 77 undoes it.
  SubscribableRequest() : FakeRequest(4, 200, "") {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IConnectionPointContainer::kIID) {
      *object = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return FakeRequest::QueryInterface(iid, object);
  }
  // Both bases share FakeRequest's single count.
  uint32_t AddRef() override { return FakeRequest::AddRef(); }
  uint32_t Release() override { return FakeRequest::Release(); }
  HRESULT FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) override {
    if (!(iid == DIID_XMLDOMDocumentEvents)) return E_NOINTERFACE;
    // The request serves as its own connection point.
    point = ComPtr<IConnectionPoint>(static_cast<IConnectionPoint*>(this));
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, uint32_t& cookie) override {
    ComPtr<IDispatch> events;
    if (FAILED(ComPtr<IUnknown>(sink).As(events))) return E_NOINTERFACE;
    cookie = 77;
    ++subscribed;
    return S_OK;
  }
  HRESULT Unadvise(uint32_t cookie) override {
    if (cookie == 77) --subscribed;
    return S_OK;
  }
  int subscribed = 0;
};

// Construction subscribes once, and deletion unsubscribes.
TEST(CompletionObject, SubscribesToDocumentEventsWhereOfferedAndLeavesOnDestruction) {
  ComPtr<SubscribableRequest> request(new SubscribableRequest);
  TestAPI api(nullptr);
  auto* event = new CZUVAPI::XMLHttpEvent(request.get(), &api, &CZUVAPI::OnIgnoreEvent, L"", nullptr);
  EXPECT_EQ(request->subscribed, 1);
  delete event;
  EXPECT_EQ(request->subscribed, 0);
}

class ApiAddress : public ProfileTest {};

// Each client reads the address settings once, at construction, so first keeps the defaults after
// they change. A port of 443 for HTTPS is left out, and out-of-range or zero ports fall back to no
// port.
TEST_F(ApiAddress, DefaultsAndConfiguredPortsReadOncePerClient) {
  auto prefs = [](const wchar_t* host, uint32_t http, uint32_t https) {
    CZUVPrefs main(ZUV_KEY_MAIN);
    main.SetStr(L"api_host", host);
    main.SetInt(L"api_http_port", http);
    main.SetInt(L"api_https_port", https);
  };
  CZUVAPI first(nullptr, nullptr);
  EXPECT_EQ(first.ApiRoot(false), L"http://api.zuv.example");
  EXPECT_EQ(first.ApiRoot(true), L"https://api.zuv.example");
  prefs(L"127.0.0.1", 8080, 443);
  EXPECT_EQ(first.ApiRoot(false), L"http://api.zuv.example") << "the client keeps what it read";
  CZUVAPI second(nullptr, nullptr);
  EXPECT_EQ(second.ApiRoot(false), L"http://127.0.0.1:8080");
  EXPECT_EQ(second.ApiRoot(true), L"https://127.0.0.1") << "the default port is left out";
  prefs(L"127.0.0.1", 70000, 0);
  CZUVAPI third(nullptr, nullptr);
  EXPECT_EQ(third.ApiRoot(false), L"http://127.0.0.1") << "a port out of range falls back";
  EXPECT_EQ(third.ApiRoot(true), L"https://127.0.0.1");
}

}  // namespace
}  // namespace zuvtest
