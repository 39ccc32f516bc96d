// CZUVAPI: the service client, one per toolbar (plus short-lived ones for error reports).
//
// Sections of the class, by source file:
//   - request signing and encoding (ZUVAPISign.cpp): nonces, the witness MAC, target
//     encryption, Base64, URL escaping and the common request suffix;
//   - the object itself (ZUVAPI.cpp): construction, the witness identity members;
//   - the request engine (ZUVAPIEngine.cpp, ZUVXMLHttpEvent.cpp): sending, completion
//     objects, status checks, the nonce table, the request mutex, Poke;
//   - registration and identity (ZUVAPIRegister.cpp);
//   - server notices (ZUVAPINotices.cpp);
//   - reputation queries and link batches (ZUVAPIQuery.cpp);
//   - the update check and shared domains (ZUVAPIUpdate.cpp);
//   - pending testimonies (ZUVAPIPending.cpp).
// The
// signing section and ZUVCrypto.* came with the reference service's branch and keep their
// interface as declared here.
//
// Threads: an object belongs to the browser thread that made it. Requests are sent from that
// thread and their completions arrive on it through its message queue, so nothing here is
// locked; what other threads and processes share goes through the registry, the shared
// cache and the request mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/com/Com.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/msxml/XmlHttp.h"
#include "service/ZUVServiceLinks.h"

class CZUVSearch;

class CZUVAPI {
 public:
  CZUVAPI(IZUVToolbar* bar, CZUVSearch* search);
  ~CZUVAPI();
  CZUVAPI(const CZUVAPI&) = delete;
  CZUVAPI& operator=(const CZUVAPI&) = delete;

  // --- Request signing and encoding (ZUVAPISign.cpp) -----------------------------------
  static constexpr wchar_t kVersionNumber[] = L"20090130";
  static constexpr uint32_t kVersion = 20090130;
  static constexpr size_t kMacSize = 20;
  static constexpr size_t kWitnessLength = 40;

  // A fresh nonce: 40 lowercase hex digits of a digest over a new GUID, the tick count,
  // the process, thread and object, and the version.
  bool GetNonce(std::wstring& nonce);
  // The digest step of GetNonce over given parts: SHA-0 of the UTF-16LE text of the GUID's
  // digits (none without a GUID), then the tick count, process, thread and object as eight
  // hex digits each, then the version number.
  static void ComposeNonce(const GUID* guid, uint32_t tick, uint32_t process, uint32_t thread, uint32_t object,
                           std::wstring& nonce);
  static void BinToHex(std::wstring& text, const uint8_t bytes[kMacSize]);
  // No validation: the caller hands 40 lowercase hex digits.
  static void HexToBin(uint8_t bytes[kMacSize], const std::wstring& text);
  // HMAC-SHA1 of the single-byte form of `data` under the witness key.
  bool ComputeWitnessMAC(const std::wstring& data, uint8_t mac[kMacSize]);
  bool Authenticate(const std::wstring& data, std::wstring& text);
  // Appends "&auth=" and the MAC of everything before it.
  bool AuthenticateQuery(std::wstring& query);
  // RC4 under HMAC-SHA1(witness key, nonce), then Base64 without padding.
  bool Encrypt(std::wstring& text, const std::wstring& nonce);
  static bool Encode(const uint8_t* bytes, size_t count, std::wstring& text);
  static bool Escape(std::wstring& text);
  static bool Unescape(std::wstring& text);
  // "&lang=<string 101>" when the string table has it, then "&version=msie-20090130".
  static void AppendCommonParameters(std::wstring& url);

  // --- Request engine (ZUVAPIEngine.cpp) ----------------------------------------------
  // A handler of a request kind: 0 while the request is not finished, else finished.
  using Handler = int (CZUVAPI::*)(IXMLHTTPRequest* request, const std::wstring& context, void* extra);

  // The completion object of one request (ZUVXMLHttpEvent.cpp): the request's ready-state
  // handler. Its life is decided by the client alone, so reference counting does nothing.
  class XMLHttpEvent : public IDispatch {
   public:
    XMLHttpEvent(IXMLHTTPRequest* request, CZUVAPI* api, Handler handler, const std::wstring& context,
                 void* extra);
    ~XMLHttpEvent() override;
    XMLHttpEvent(const XMLHttpEvent&) = delete;
    XMLHttpEvent& operator=(const XMLHttpEvent&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override;
    HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) override;

    void OnReadyStateChange();
    // For a client that abandons the request: whose handler it would call, with what extra.
    bool Calls(Handler handler) const { return handler_ == handler; }
    void* Extra() const { return extra_; }

    static constexpr uint32_t kNotConnected = 0xFEFEFEFE;

   private:
    void Reset();

    // Event-sink bookkeeping (there is no type library: its id and version would be null
    // and 0.0): the events interface subscribed to, and the subscription's cookie.
    const IID* iid_ = nullptr;
    uint32_t cookie_ = kNotConnected;
    ComPtr<IXMLHTTPRequest> request_;
    std::wstring context_;
    void* extra_ = nullptr;
    CZUVAPI* api_ = nullptr;
    Handler handler_ = nullptr;
  };

  bool SendAsyncRequest(const std::wstring& url, CZUVAPI* client, Handler handler,
                        const std::wstring& context, void* extra);
  // 0 not finished; -1 finished with HTTP 200; 1 finished otherwise or status unreadable.
  int CheckRequestStatus(IXMLHTTPRequest* request);
  bool CreateReMutex();
  // Removes each blank-separated nonce from the table, clearing its target's in-progress mark.
  void ClearNonces(const std::wstring& nonces);
  // A fire-and-forget GET.
  bool Poke(const std::wstring& url);
  // Requests sent whose completion has not run yet.
  size_t OutstandingRequests() const { return requests_.size(); }
  int OnIgnoreEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);

  // The shared cache's operations the client calls (the process's cache unless a test hands
  // in another, which must outlive the client). Not owned; may be null.
  void SetSharedCache(IZUVSharedCache* cache) { cache_ = cache; }

  // The scheme and authority of the API host ("http://api.zuv.example"), from the settings as
  // this client read them first.
  std::wstring ApiRoot(bool secure);
  // Makes error reports go to the service (ZUVErrorSender.cpp). The module does it when it
  // attaches, before anything of it can raise a report; programs that use the client
  // without the module do it at their start.
  static void InstallErrorSender();
  // The sender it installs: "/error?..." through a client made for the one request.
  static void SendErrorReport(const std::wstring& function, int fileCode, int line);

  // --- Registration and identity (ZUVAPIRegister.cpp) ---------------------------------
  bool IsReady();
  bool GetEid();
  bool Register();
  bool Reload(const std::wstring& reload);
  int OnRegisterEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);
  int OnReloadEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);
  bool SetStrPrefFromAttribute(IXMLDOMElement* element, const std::wstring& name, size_t length,
                               const std::wstring& pref);
  // The witness pair of a register or reload answer: stored whole (a 40-character "id" and a
  // "key" of 40 lower-case hexadecimal digits), or not at all, the previous pair kept.
  bool StoreIdentity(IXMLDOMElement* element);
  bool SetIntPrefFromAttribute(IXMLDOMElement* element);
  bool GetIntFromAttribute(IXMLDOMElement* element, const std::wstring& name, int32_t& value,
                           int32_t maximum);

  // --- Server notices (ZUVAPINotices.cpp) ---------------------------------------------
  bool ParseMessages(IXMLDOMNodeList* list);
  bool ParseUsers(IXMLDOMNodeList* list);
  bool ParseStatus(IXMLDOMNodeList* list);

  // --- Reputation queries (ZUVAPIQuery.cpp) -------------------------------------------
  static constexpr size_t kMaxLinkHosts = 100;
  static constexpr size_t kMaxLinkText = 1024;

  // True when sent, or when the target is already asked for or holds unsent testimonies.
  bool Query(const std::wstring& target);
  // `hosts`: host text -> target. The document (its reference passes to the request) goes
  // back to the toolbar's UpdateSearch once the answer is stored.
  bool Link(IDispatch* document, const std::map<std::wstring, std::wstring>& hosts);
  int OnQueryEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);
  int OnLinkEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);
  bool AddQuery(IXMLDOMNodeList* roots, IXMLDOMNodeList* targets, bool link);
  bool AddTarget(const std::wstring& nonce, IXMLDOMElement* element, bool link);
  void ClearQuery(const std::wstring& target, const std::wstring& nonce);
  // Undoes what the outstanding queries and link batches hold, for a client that goes away
  // before their answers: the documents of link batches, the nonce table and the records'
  // marks (those records become invalid, so that any window asks again at once).
  void AbandonQueries();

  // --- Update check and shared domains (ZUVAPIUpdate.cpp) ------------------------------
  static constexpr uint64_t kUpdateIntervalMs = 10800000;
  static constexpr uint64_t kUpdatePredateMs = 600000;

  // Hands the "search" elements of an update answer to the search annotator: CZUVSearch::Parse
  // unless a test installs another (null puts the annotator's back).
  using SearchRulesHandler = bool (*)(CZUVSearch* search, IXMLDOMNodeList* rules);
  static void SetSearchRulesHandler(SearchRulesHandler handler);

  bool Update();
  int OnUpdateEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);
  bool ParseShared(IXMLDOMNodeList* list);

  // --- Pending testimonies (ZUVAPIPending.cpp) -----------------------------------------
  static constexpr uint64_t kSubmitIntervalMs = 300000;
  static constexpr uint32_t kMaxSubmitTries = 30;

  // `testimonies`: one value per application 0..5, -1 for none.
  static bool StorePending(const std::wstring& target, const int32_t testimonies[6]);
  // Picks the entries due (oldest first): name -> target, name -> testimonies text.
  static bool GetPending(std::map<std::wstring, std::wstring>& targets,
                         std::map<std::wstring, std::wstring>& testimonies);
  bool Submit();
  int OnSubmitEvent(IXMLHTTPRequest* request, const std::wstring& context, void* extra);

 protected:
  // --- Request engine helpers ----------------------------------------------------------
  // Destroys every outstanding completion object: no handler runs afterwards.
  void DestroyRequests();
  // Gives back one level of the request mutex (no-op when this object holds none).
  void ReleaseReMutex();
  bool HoldsReMutex() const { return reMutexHolds_ > 0; }
  // Takes the request mutex without waiting; false when another holder has it.
  bool TryTakeReMutex();
  // The response document of a finished request, or null.
  static ComPtr<IXMLDOMDocument> ResponseDocument(IXMLHTTPRequest* request);
  // Traces the response text under the handler's name when tracing.
  static void TraceResponse(IXMLHTTPRequest* request, const wchar_t* handler);
  int OnIdentityEvent(IXMLHTTPRequest* request, const std::wstring& context, bool reload);
  // The text of attribute `name`, when present, not empty and `length` long (any when 0).
  static bool ReadPrefAttribute(IXMLDOMElement* element, const std::wstring& name, size_t length,
                                std::wstring& value);

  // Where the service is, as the settings give it: read once per client, on first use.
  struct ServiceSettings {
    bool read = false;
    std::wstring host;
    uint32_t httpPort = 0;
    uint32_t httpsPort = 0;
    std::wstring caFile;  // empty: the system's certificate store
  };
  const ServiceSettings& Settings();

  // --- The object (in the order of its life's data) -----------------------------------
  // nonce (or nonce + "-" + index) of each outstanding query or link target -> the target
  std::unordered_map<std::wstring, std::wstring> nonces_;
  // every outstanding completion object -> a copy of its context
  std::unordered_map<XMLHttpEvent*, std::wstring> requests_;
  std::wstring extensionId_;
  // The identity as cached from the registry; 40 characters each when registered.
  std::wstring witnessId_;
  std::wstring witnessKey_;
  // Not owned; may be null (the error report's client has neither).
  IZUVToolbar* bar_ = nullptr;
  CZUVSearch* search_ = nullptr;
  uint32_t registrationAttempts_ = 0;
  zuv::platform::NamedMutex reMutex_;  // opened on first use, kept for the object's life
  // Levels of reMutex_ this object holds. The mutex is recursive for its thread: a Register
  // made while this object's own request is in flight takes it again and meets the throttle
  // rather than a refusal.
  uint32_t reMutexHolds_ = 0;
  uint64_t lastRegistration_ = 0;
  uint64_t lastReload_ = 0;
  IZUVSharedCache* cache_ = ZUVProcessCache();
  ServiceSettings settings_;
};
