// The XML HTTP request object. Sections: process-wide settings; the state the sending thread
// sees; delivering a state change; the object; class registration.
#include "platform/msxml/XmlHttp.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/com/ComClasses.h"
#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/msxml/HttpWorker.h"
#include "platform/user32/MessageQueue.h"

namespace zp = zuv::platform;

namespace zuv::msxml {

namespace {

std::mutex g_settingsMutex;  // guards g_caFile
std::string g_caFile;
std::atomic<uint32_t> g_timeoutMs{kDefaultRequestTimeoutMs};

std::string CaFile() {
  std::lock_guard lock(g_settingsMutex);
  return g_caFile;
}

// What the sending thread sees of a request. Touched only on that thread: by the object's
// methods and by the state changes posted there, which share it so that a change still
// queued when the object goes finds it.
struct State {
  int32_t readyState = 0;
  bool haveStatus = false;
  int32_t status = 0;
  std::wstring statusText;
  bool completed = false;  // state 4 with a whole answer
  std::string body;
  bool xmlParsed = false;
  ComPtr<IXMLDOMDocument> xml;
  ComPtr<IDispatch> handler;
  uint64_t generation = 0;  // bumped by open and abort; older changes are dropped
};

struct Change {
  int32_t readyState = 0;
  bool haveStatus = false;
  int32_t status = 0;
  std::string statusText;
  bool completed = false;
  std::string body;
};

// Applies a change on the sending thread and calls the handler. The handler is called
// through the reference the state holds, without one of its own: a completion object may
// end its own life inside the call and clear this reference on the way.
void Deliver(const std::shared_ptr<State>& state, uint64_t generation, Change change) {
  if (state->generation != generation) return;
  state->readyState = change.readyState;
  if (change.haveStatus) {
    state->haveStatus = true;
    state->status = change.status;
    state->statusText = zp::Utf8ToWide(change.statusText);
  }
  if (change.readyState == 4) {
    state->completed = change.completed;
    state->body = std::move(change.body);
  }
  if (IDispatch* handler = state->handler.get()) {
    VARIANT ignored;
    handler->Invoke(DISPID_VALUE, DISPATCH_METHOD, DISPPARAMS{}, &ignored);
  }
}

void Post(uint32_t thread, const std::shared_ptr<State>& state, uint64_t generation, Change change) {
  zuv::user32::PostTask(thread, [state, generation, change = std::move(change)]() mutable {
    Deliver(state, generation, std::move(change));
  });
}

class XmlHttpRequest : public zuv::com::Object<IXMLHTTPRequest> {
 public:
  // A transfer under way is left to finish unheard, so a fire-and-forget request still
  // reaches the server; abort() is what stops one.
  ~XmlHttpRequest() override {
    ++state_->generation;
    state_->handler.Reset();
  }

  HRESULT GetIDsOfNames(const std::wstring&, DISPID& id) override {
    id = DISPID_UNKNOWN;
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }

  HRESULT open(const std::wstring& method, const std::wstring& url, const VARIANT& async,
               const VARIANT&, const VARIANT&) override {
    if (!zp::EqualsNoCase(method, L"GET")) return E_NOTIMPL;
    if (async.vt() != VT_BOOL || !async.GetBool()) return E_NOTIMPL;  // synchronous: not offered
    if (url.rfind(L"http://", 0) != 0 && url.rfind(L"https://", 0) != 0) return E_INVALIDARG;
    Stop();
    ResetAnswer();
    url_ = url;
    opened_ = true;
    sent_ = false;
    EnsureMessageQueue();
    Post(zp::CurrentThreadId(), state_, state_->generation, Change{1});
    return S_OK;
  }

  HRESULT send(const VARIANT&) override {
    if (!opened_ || sent_) return E_UNEXPECTED;
    zp::ErrorCode error;
    if (zp::FaultHit(zp::FaultPoint::HttpRequest, error)) return HRESULT_FROM_WIN32(error);
    sent_ = true;
    const uint32_t thread = zp::CurrentThreadId();
    EnsureMessageQueue();
    Post(thread, state_, state_->generation, Change{2});

    auto transfer = std::make_shared<Transfer>();
    transfer->url = zp::WideToUtf8(url_);
    transfer->caFile = CaFile();
    transfer->timeoutMs = g_timeoutMs.load();
    std::shared_ptr<State> state = state_;
    uint64_t generation = state_->generation;
    transfer->onHeaders = [thread, state, generation](int32_t status, const std::string& text) {
      Post(thread, state, generation, Change{3, true, status, text});
    };
    transfer->onDone = [thread, state, generation](TransferResult result) {
      Change change{4, result.completed, result.status, result.statusText, result.completed};
      change.body = std::move(result.body);
      Post(thread, state, generation, std::move(change));
    };
    transfer_ = transfer;
    HttpWorker::Instance().Start(transfer);
    return S_OK;
  }

  HRESULT abort() override {
    Stop();
    ResetAnswer();
    opened_ = sent_ = false;
    return S_OK;
  }

  HRESULT get_readyState(int32_t& state) override {
    state = state_->readyState;
    return S_OK;
  }
  HRESULT get_status(int32_t& status) override {
    if (!state_->haveStatus) return E_FAIL;
    status = state_->status;
    return S_OK;
  }
  HRESULT get_statusText(std::wstring& text) override {
    if (!state_->haveStatus) return E_FAIL;
    text = state_->statusText;
    return S_OK;
  }
  HRESULT get_responseText(std::wstring& text) override {
    if (state_->readyState != 4 || !state_->completed) return E_FAIL;
    text = zp::Utf8ToWide(state_->body);
    return S_OK;
  }
  HRESULT get_responseXML(ComPtr<IDispatch>& document) override {
    document.Reset();
    if (state_->readyState != 4 || !state_->completed) return E_FAIL;
    if (!state_->xmlParsed) {
      state_->xmlParsed = true;
      ParseXmlDocument(state_->body, state_->xml);
    }
    if (!state_->xml) return E_FAIL;
    return state_->xml.As(document);
  }
  HRESULT put_onreadystatechange(IDispatch* handler) override {
    state_->handler = ComPtr<IDispatch>(handler);
    return S_OK;
  }

 private:
  // Ends the current transfer; changes it already posted are dropped on arrival.
  void Stop() {
    ++state_->generation;
    if (transfer_) {
      HttpWorker::Instance().Cancel(transfer_);
      transfer_.reset();
    }
  }
  void ResetAnswer() {
    ComPtr<IDispatch> handler = state_->handler;
    uint64_t generation = state_->generation;
    *state_ = State{};
    state_->handler = handler;
    state_->generation = generation;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<Transfer> transfer_;
  std::wstring url_;
  bool opened_ = false;
  bool sent_ = false;
};

HRESULT CreateXmlHttp(REFIID iid, void** object) {
  ComPtr<IXMLHTTPRequest> request(new XmlHttpRequest);
  return request->QueryInterface(iid, object);
}

[[maybe_unused]] const bool g_registered = (RegisterXmlHttpClass(), true);

}  // namespace

void SetCaFile(const std::string& path) {
  std::lock_guard lock(g_settingsMutex);
  g_caFile = path;
}

void SetRequestTimeoutMs(uint32_t timeoutMs) { g_timeoutMs.store(timeoutMs); }

void RegisterXmlHttpClass() { zuv::com::RegisterPlatformClass(CLSID_XMLHTTP30, kXmlHttpProgId, CreateXmlHttp); }

}  // namespace zuv::msxml
