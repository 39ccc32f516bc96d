/*
 * Drives XMLHTTP requests created through the COM ProgID against a local HTTP or HTTPS server. A
 * Recorder is installed as each request's ready-state handler and records every state and the
 * thread it ran on. Handler calls are delivered through the message loop of the thread that sent
 * the request, so Fetch pumps that thread's loop until state 4 arrives. The cases cover HTTP
 * statuses, abort, timeout, certificate checks, release before completion, injected faults, and
 * the methods and schemes that open refuses. SetUp and TearDown restore the global timeout and CA
 * file.
 */
#include "platform/msxml/XmlHttp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ComClasses.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/user32/MessageQueue.h"
#include "tests/platform/LocalHttpServer.h"
#include "tests/support/Profile.h"

namespace zp = zuv::platform;
namespace zu = zuv::user32;

namespace {

// The ready-state handler: records each state it sees and the thread it runs on.
class Recorder : public zuv::com::Object<IDispatch> {
 public:
  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  // Reads the current state through the request pointer, or records -1 when that pointer has been
  // cleared, and records the calling thread beside it.
  HRESULT Invoke(DISPID id, uint16_t, const DISPPARAMS&, VARIANT*) override {
    EXPECT_EQ(id, DISPID_VALUE);
    int32_t state = -1;
    if (request) request->get_readyState(state);
    states.push_back(state);
    threads.push_back(zp::CurrentThreadId());
    return S_OK;
  }
  IXMLHTTPRequest* request = nullptr;  // not held: the request holds this object
  std::vector<int32_t> states;
  std::vector<uint32_t> threads;
};

class XmlHttpTest : public zuvtest::ProfileTest {
 protected:
  // The timeout is global, so each case starts from the default no matter what an earlier case
  // set.
  void SetUp() override { zuv::msxml::SetRequestTimeoutMs(zuv::msxml::kDefaultRequestTimeoutMs); }
  void TearDown() override {
    // Clearing the CA file goes back to system trust for the cases that follow.
    zuv::msxml::SetCaFile("");
    zuv::msxml::SetRequestTimeoutMs(zuv::msxml::kDefaultRequestTimeoutMs);
  }

  // A request made through its ProgID, with a recorder as its handler.
  ComPtr<IXMLHTTPRequest> Make(ComPtr<Recorder>& recorder) {
    ComPtr<IXMLHTTPRequest> request;
    // Goes through the ProgID, so the COM class registration is exercised as well as the request.
    EXPECT_EQ(zuv::com::CreateInstance(kXmlHttpProgId, request), S_OK);
    recorder = ComPtr<Recorder>(new Recorder);
    recorder->request = request.get();
    request->put_onreadystatechange(recorder.get());
    return request;
  }

  // Opens, sends and pumps until state 4.
  bool Fetch(IXMLHTTPRequest* request, Recorder* recorder, const std::string& url) {
    // The third argument true asks for an asynchronous open; a synchronous one is refused with
    // E_NOTIMPL.
    if (FAILED(request->open(L"GET", std::wstring(url.begin(), url.end()), VARIANT(true), VARIANT(), VARIANT())) ||
        FAILED(request->send(VARIANT()))) {
      return false;
    }
    // Pumps the calling thread's queue for up to 10000 ms. It returns false if state 4 never
    // arrives, and true even when the request failed, since a failure also ends in state 4.
    return zu::RunMessageLoopUntil(
        [&] { return !recorder->states.empty() && recorder->states.back() == 4; }, 10000);
  }
};

}  // namespace

TEST_F(XmlHttpTest, ReadyStatesArriveInOrderOnTheSendingThread) {
  zuvtest::LocalHttpServer server(false, profile_.dir());
  ASSERT_TRUE(server.ok());
  // Gives the main thread a queue, so a stray delivery here would show up in the PeekMessage check
  // below.
  EnsureMessageQueue();  // the test's own thread has a queue too, and must get nothing
  uint32_t sender = 0;
  std::vector<int32_t> states;
  std::vector<uint32_t> threads;
  std::thread sending([&] {
    sender = zp::CurrentThreadId();
    ComPtr<Recorder> recorder;
    ComPtr<IXMLHTTPRequest> request = Make(recorder);
    ASSERT_TRUE(Fetch(request.get(), recorder.get(), server.Url("/xml")));
    states = recorder->states;
    threads = recorder->threads;

    int32_t status = 0;
    ASSERT_EQ(request->get_status(status), S_OK);
    EXPECT_EQ(status, 200);
    std::wstring text;
    ASSERT_EQ(request->get_responseText(text), S_OK);
    EXPECT_NE(text.find(L"<answer>"), std::wstring::npos);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(request->get_responseXML(dispatch), S_OK);
    ComPtr<IXMLDOMDocument> document;
    ASSERT_EQ(dispatch.As(document), S_OK);
    ComPtr<IXMLDOMNodeList> items;
    int32_t count = 0;
    ASSERT_EQ(document->getElementsByTagName(L"item", items), S_OK);
    items->get_length(count);
    EXPECT_EQ(count, 1);
  });
  sending.join();
  // The handler sees loading, loaded, interactive and complete in order, each once.
  EXPECT_EQ(states, (std::vector<int32_t>{1, 2, 3, 4}));
  for (uint32_t thread : threads) EXPECT_EQ(thread, sender);
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) << "nothing reached another thread's queue";
}

TEST_F(XmlHttpTest, AnswersWithoutXmlOrWithErrorStatus) {
  zuvtest::LocalHttpServer server(false, profile_.dir());
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* path;
    int32_t status;
    bool xml;
  };
  // 404 and 500 are reported as statuses, not failures. A plain-text 200 response has a status but
  // no XML document.
  for (const Case& c : {Case{"/status/404", 404, false}, Case{"/status/500", 500, false}, Case{"/text", 200, false},
                        Case{"/xml", 200, true}}) {
    ComPtr<Recorder> recorder;
    ComPtr<IXMLHTTPRequest> request = Make(recorder);
    ASSERT_TRUE(Fetch(request.get(), recorder.get(), server.Url(c.path))) << c.path;
    int32_t status = 0;
    ASSERT_EQ(request->get_status(status), S_OK) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
    ComPtr<IDispatch> document;
    EXPECT_EQ(SUCCEEDED(request->get_responseXML(document)), c.xml) << c.path;
  }
}

TEST_F(XmlHttpTest, AbortStopsEveryFurtherStateChange) {
  zuvtest::LocalHttpServer server(false, profile_.dir());
  ASSERT_TRUE(server.ok());
  ComPtr<Recorder> recorder;
  ComPtr<IXMLHTTPRequest> request = Make(recorder);
  std::string url = server.Url("/slow?ms=300");
  ASSERT_EQ(request->open(L"GET", std::wstring(url.begin(), url.end()), VARIANT(true), VARIANT(), VARIANT()), S_OK);
  ASSERT_EQ(request->send(VARIANT()), S_OK);
  // Aborts straight after send, well before the server's 300 ms delay ends.
  ASSERT_EQ(request->abort(), S_OK);
  // Pumps for twice the server delay; no handler call may arrive at any point.
  EXPECT_FALSE(zu::RunMessageLoopUntil([&] { return !recorder->states.empty(); }, 600));
  int32_t state = -1;
  request->get_readyState(state);
  // After abort the request is back in state 0 and has no status to report.
  EXPECT_EQ(state, 0);
  int32_t status = 0;
  EXPECT_TRUE(FAILED(request->get_status(status)));
}

TEST_F(XmlHttpTest, ARequestThatNeverAnswersTimesOutAsAFailure) {
  zuvtest::LocalHttpServer server(false, profile_.dir());
  ASSERT_TRUE(server.ok());
  // 200 ms is far below the server's 3000 ms delay. Fetch still succeeds because the timeout ends
  // in state 4, but nothing can be read from the response.
  zuv::msxml::SetRequestTimeoutMs(200);
  ComPtr<Recorder> recorder;
  ComPtr<IXMLHTTPRequest> request = Make(recorder);
  ASSERT_TRUE(Fetch(request.get(), recorder.get(), server.Url("/slow?ms=3000")));
  int32_t status = 0;
  EXPECT_TRUE(FAILED(request->get_status(status))) << "no answer, no status";
  std::wstring text;
  EXPECT_TRUE(FAILED(request->get_responseText(text)));
}

TEST_F(XmlHttpTest, CertificatesAreVerifiedAgainstTheSystemOrTheConfiguredAuthority) {
  zuvtest::LocalHttpServer server(true, profile_.dir());
  ASSERT_TRUE(server.ok());
  {
    ComPtr<Recorder> recorder;
    ComPtr<IXMLHTTPRequest> request = Make(recorder);
    // Without a configured authority the TLS handshake is rejected. The request still reaches
    // state 4 but reports no status.
    ASSERT_TRUE(Fetch(request.get(), recorder.get(), server.Url("/xml")));
    int32_t status = 0;
    EXPECT_TRUE(FAILED(request->get_status(status))) << "a self-signed server is not trusted";
  }
  // Trusting the server's own CA file lets the same request succeed; TearDown clears it again.
  zuv::msxml::SetCaFile(server.caFile());
  ComPtr<Recorder> recorder;
  ComPtr<IXMLHTTPRequest> request = Make(recorder);
  ASSERT_TRUE(Fetch(request.get(), recorder.get(), server.Url("/xml")));
  int32_t status = 0;
  ASSERT_EQ(request->get_status(status), S_OK);
  EXPECT_EQ(status, 200);
}

TEST_F(XmlHttpTest, ReleasedRequestsCallNoHandlerAndInjectedFaultsFailSend) {
  zuvtest::LocalHttpServer server(false, profile_.dir());
  ASSERT_TRUE(server.ok());
  ComPtr<Recorder> recorder;
  {
    ComPtr<IXMLHTTPRequest> request = Make(recorder);
    std::string url = server.Url("/xml");
    ASSERT_EQ(request->open(L"GET", std::wstring(url.begin(), url.end()), VARIANT(true), VARIANT(), VARIANT()), S_OK);
    ASSERT_EQ(request->send(VARIANT()), S_OK);
    // The recorder outlives the request released at the scope end, so its raw pointer is cleared
    // first.
    recorder->request = nullptr;
  }
  // A request released while in flight must never call its handler again.
  EXPECT_FALSE(zu::RunMessageLoopUntil([&] { return !recorder->states.empty(); }, 300));

  zp::ArmFault(zp::FaultPoint::HttpRequest, 0, 1, zp::ERROR_ACCESS_DENIED);
  ComPtr<IXMLHTTPRequest> request = Make(recorder);
  std::string url = server.Url("/xml");
  ASSERT_EQ(request->open(L"GET", std::wstring(url.begin(), url.end()), VARIANT(true), VARIANT(), VARIANT()), S_OK);
  // With a fault armed at the HTTP request point, open still succeeds and send returns the armed
  // error wrapped as an HRESULT.
  EXPECT_EQ(request->send(VARIANT()), HRESULT_FROM_WIN32(zp::ERROR_ACCESS_DENIED));
}

TEST_F(XmlHttpTest, OnlyAsynchronousGetOverHttp) {
  ComPtr<IXMLHTTPRequest> request;
  ASSERT_EQ(zuv::com::CreateInstance(kXmlHttpProgId, request), S_OK);
  // POST and synchronous GET are both refused with E_NOTIMPL, a non-HTTP scheme with E_INVALIDARG.
  EXPECT_EQ(request->open(L"POST", L"http://127.0.0.1/", VARIANT(true), VARIANT(), VARIANT()), E_NOTIMPL);
  EXPECT_EQ(request->open(L"GET", L"http://127.0.0.1/", VARIANT(false), VARIANT(), VARIANT()), E_NOTIMPL);
  EXPECT_EQ(request->open(L"GET", L"file:///etc/passwd", VARIANT(true), VARIANT(), VARIANT()), E_INVALIDARG);
  EXPECT_EQ(request->send(VARIANT()), E_UNEXPECTED) << "send before open";
}
