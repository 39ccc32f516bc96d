/*
 * Add-on calls such as Navigate, Navigate2 and GoBack enter StartNavigation, which fires the top's
 * BeforeNavigate2 within the call and posts BeginDownload to the thread's queue. The later steps
 * then run from that task and from fetch answers: BeginDownload, PageArrived, LoadFrames and
 * FrameArrived, then FinishNavigation. The steps share navigation_ and generation_. After each
 * event a step checks IsCurrent again, because a handler may call Stop, Navigate or Close, and
 * these replace or clear navigation_. Pages come from Fetch for http/https while online, and
 * otherwise come synchronously from LocalPage.
 */
#include "host/WebBrowser.h"

#include "host/FrameBrowser.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/mshtml/Mshtml.h"
#include "platform/urlmon/Urlmon.h"
#include "platform/user32/MessageQueue.h"

namespace zuv::host {

namespace zp = zuv::platform;

namespace {
// An implicit upcast, so that the object's own IWebBrowser2 pointer (or a FrameBrowser's) can be
// passed as the pDisp argument of an event.
IDispatch* AsDispatch(IWebBrowser2* browser) { return browser; }

// Any flags VARIANT that ToInt cannot convert counts as 0, meaning no flags.
int32_t FlagsOf(const VARIANT& flags) {
  int32_t value = 0;
  return flags.ToInt(value) ? value : 0;
}

// Only A to Z are changed, and every other character is kept as is. For example, L"HTTPS" becomes
// L"https".
std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

std::wstring SchemeOf(const std::wstring& url) {
  size_t colon = url.find(L':');
  return colon == std::wstring::npos ? L"" : LowerAscii(url.substr(0, colon));
}
}  // namespace

// events_ lives as long as the object. Close clears its sinks but keeps it, so FindConnectionPoint
// hands out the same point after Close too.
WebBrowser::WebBrowser(BrowserOwner& owner, HWND frame) : owner_(owner), frame_(frame), events_(new EventPoint) {}

// Late binding by name is not offered: every name is unknown and every DISPID is refused.
HRESULT WebBrowser::GetIDsOfNames(const std::wstring&, DISPID&) { return DISP_E_UNKNOWNNAME; }
HRESULT WebBrowser::Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }

HRESULT WebBrowser::get_LocationURL(std::wstring& url) {
  url = location_;
  return S_OK;
}

// Hands out the current top document with a reference added. Before the first page arrives, and
// after Close, it hands out null and still returns S_OK.
HRESULT WebBrowser::get_Document(IDispatch** document) {
  if (!document) return E_POINTER;
  *document = document_.get();
  if (*document) (*document)->AddRef();
  return S_OK;
}

HRESULT WebBrowser::get_HWND(HWND& window) {
  window = frame_;
  return S_OK;
}

HRESULT WebBrowser::get_Offline(bool& offline) {
  offline = offline_;
  return S_OK;
}

HRESULT WebBrowser::put_Offline(bool offline) {
  offline_ = offline;
  return S_OK;
}

// The generation bump makes a StartNavigation whose BeforeNavigate2 is still on the stack see that
// it was stopped. EndNavigation cancels the fetch and drops navigation_, so the steps still queued
// fail IsCurrent and fire nothing.
HRESULT WebBrowser::Stop() {
  ++generation_;
  EndNavigation();
  return S_OK;
}

// Pops the latest earlier location and navigates without recording the page being left. The entry
// is gone even if BeforeNavigate2 then cancels the navigation.
HRESULT WebBrowser::GoBack() {
  if (closed_) return E_UNEXPECTED;
  if (history_.empty() || nestedBeforeNavigate_ >= kMaxNestedNavigations) return E_FAIL;
  std::wstring url = history_.back();
  history_.pop_back();
  StartNavigation(url, 0, false);
  return S_OK;
}

// Only tells the owner; this object is not closed here.
HRESULT WebBrowser::Quit() {
  owner_.QuitRequested();
  return S_OK;
}

// Checks run in this order: an empty URL, then closed_, then the nesting limit. The limit applies
// only to navigations in this window, because new-tab requests fire no BeforeNavigate2 here and go
// straight to the owner.
HRESULT WebBrowser::Navigate(const std::wstring& url, const VARIANT& flags, const VARIANT&, const VARIANT&,
                             const VARIANT&) {
  if (url.empty()) return E_INVALIDARG;
  if (closed_) return E_UNEXPECTED;  // an add-on may keep the browser past the window's end
  int32_t f = FlagsOf(flags);
  if (nestedBeforeNavigate_ >= kMaxNestedNavigations && !(f & (navOpenInNewTab | navOpenInBackgroundTab))) {
    return E_FAIL;
  }
  if (f & (navOpenInNewTab | navOpenInBackgroundTab)) {
    owner_.OpenInNewWindow(url, (f & navOpenInBackgroundTab) != 0);
    return S_OK;
  }
  StartNavigation(url, f, !(f & navNoHistory));
  return S_OK;
}

// Only string URLs are accepted; a VARIANT of any other type gets E_INVALIDARG.
HRESULT WebBrowser::Navigate2(const VARIANT& url, const VARIANT& flags, const VARIANT& target,
                              const VARIANT& postData, const VARIANT& headers) {
  if (url.vt() != VT_BSTR) return E_INVALIDARG;
  return Navigate(url.GetBSTR(), flags, target, postData, headers);
}

// The band must be given as a GUID string. show may be a bool or empty, and empty means show. The
// size argument is ignored.
HRESULT WebBrowser::ShowBrowserBar(const VARIANT& clsid, const VARIANT& show, const VARIANT&) {
  CLSID band;
  if (clsid.vt() != VT_BSTR || !GuidFromString(clsid.GetBSTR(), band)) return E_INVALIDARG;
  if (show.vt() != VT_BOOL && !show.IsEmpty()) return E_INVALIDARG;
  return owner_.ShowToolbar(band, show.IsEmpty() || show.GetBool());
}

// Only DWebBrowserEvents2 is offered; for any other IID the out pointer is left empty.
HRESULT WebBrowser::FindConnectionPoint(REFIID iid, ComPtr<IConnectionPoint>& point) {
  point.Reset();
  if (!(iid == DIID_DWebBrowserEvents2)) return E_NOINTERFACE;
  point = ComPtr<IConnectionPoint>(events_.get());
  return S_OK;
}

HRESULT WebBrowser::QueryService(REFIID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The top-level browser and the browser application are both this object here.
  if (service == SID_STopLevelBrowser || service == SID_SWebBrowserApp) return QueryInterface(iid, object);
  return E_NOINTERFACE;
}

// The event reaches every sink connected to events_. Sinks may call back into this object, which
// is why the navigation steps check IsCurrent after each Fire.
void WebBrowser::Fire(DISPID id, std::vector<VARIANT> args) {
  DISPPARAMS params{std::move(args)};
  events_->Fire(id, params);
}

// closed_ refuses later Navigate and GoBack calls. The generation bump and EndNavigation stop a
// navigation, even one whose BeforeNavigate2 is still on the stack. Clearing events_ means no sink
// hears anything more.
void WebBrowser::Close() {
  closed_ = true;
  ++generation_;
  EndNavigation();
  events_->Clear();
  if (document_) zuv::mshtml::TearDownDocument(document_.get());
  document_.Reset();
  frames_.clear();
}

// --- Navigation ---------------------------------------------------------------------------

struct WebBrowser::FrameLoad {
  std::wstring url;
  ComPtr<IHTMLDocument2> document;  // the frame's document inside the page
  ComPtr<IWebBrowser2> browser;     // what the frame's events name as pDisp
};

struct WebBrowser::Navigation {
  std::wstring url;
  bool addToHistory = false;
  std::vector<FrameLoad> frames;  // of the new page, loaded one after the other
  // The index in frames of the next frame to load. FrameArrived advances it, and LoadFrames
  // finishes once it reaches frames.size().
  size_t nextFrame = 0;
  std::shared_ptr<PageFetch> fetch;  // the page or frame being fetched
};

void WebBrowser::StartNavigation(const std::wstring& url, int32_t flags, bool addToHistory) {
  ComPtr<WebBrowser> self(this);  // an event handler may release the window's reference
  // The generation this request owns. Any Stop, Close or new StartNavigation made during
  // BeforeNavigate2 increments generation_, and the check after the event catches that.
  uint64_t asked = ++generation_;
  auto navigation = std::make_shared<Navigation>();
  navigation->url = url;
  navigation->addToHistory = addToHistory;
  // The next step is queued before BeforeNavigate2 fires, so that it runs ahead of the answers
  // to requests the event's handlers send; it does nothing unless the navigation starts.
  if (!zuv::user32::PostTask(zp::CurrentThreadId(), [self, navigation] { self->BeginDownload(navigation); })) return;
  // The count is raised around the event, so an add-on that keeps navigating from BeforeNavigate2
  // is refused once 8 calls are nested.
  ++nestedBeforeNavigate_;
  bool go = BeforeNavigate(AsDispatch(this), url, flags);
  --nestedBeforeNavigate_;
  // A cancel returns before EndNavigation, so a navigation already under way keeps running. The
  // queued BeginDownload finds its own Navigation not current and does nothing.
  if (!go) {
    owner_.NavigationDone(true);
    return;
  }
  if (generation_ != asked) return;  // stopped, superseded or closed during its BeforeNavigate2
  // Only at this point does the previous navigation end and its fetch get cancelled. The posted
  // BeginDownload then finds this navigation current.
  EndNavigation();
  navigation_ = navigation;
}

// Cancel is a by-reference VARIANT that starts as false. Only a handler that leaves it as VT_BOOL
// true cancels. The arguments follow the event's order: pDisp, URL, Flags, TargetFrameName,
// PostData, Headers, Cancel.
bool WebBrowser::BeforeNavigate(IDispatch* frame, const std::wstring& url, int32_t flags) {
  ComPtr<IVariantRef> cancel = zuv::ie::CreateVariantRef(VARIANT(false));
  Fire(DISPID_BEFORENAVIGATE2, {VARIANT(frame), VARIANT(url), VARIANT(flags), VARIANT(L""), VARIANT(),
                                VARIANT(), VARIANT(static_cast<IUnknown*>(cancel.get()))});
  VARIANT value;
  cancel->get(value);
  return !(value.vt() == VT_BOOL && value.GetBool());
}

// Does nothing when no navigation is under way.
void WebBrowser::EndNavigation() {
  if (navigation_ && navigation_->fetch) navigation_->fetch->Cancel();
  navigation_.reset();
}

// This runs from the posted task. It returns at once for a navigation that was cancelled, stopped
// or superseded before the loop reached it. When Fetch declines (another scheme, or offline), the
// page is produced synchronously.
void WebBrowser::BeginDownload(const NavigationPtr& navigation) {
  if (!IsCurrent(navigation)) return;
  Fire(DISPID_DOWNLOADBEGIN, {});
  if (!IsCurrent(navigation)) return;
  auto arrived = [this](const NavigationPtr& current, const std::string& page) { PageArrived(current, page); };
  if (!Fetch(navigation, navigation->url, arrived)) PageArrived(navigation, LocalPage(navigation->url));
}

// The old document is torn down and the previous location goes to history, unless this navigation
// skips history or no page was shown yet. location_ changes before NavigateComplete2, so handlers
// reading LocationURL already see the new address.
void WebBrowser::PageArrived(const NavigationPtr& navigation, const std::string& page) {
  const std::wstring& url = navigation->url;
  if (document_) zuv::mshtml::TearDownDocument(document_.get());
  frames_.clear();
  if (navigation->addToHistory && !location_.empty()) history_.push_back(location_);
  document_ = zuv::mshtml::CreateDocument();
  zuv::mshtml::LoadDocument(document_.get(), page, url);
  location_ = url;
  Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(AsDispatch(this)), VARIANT(url)});
  // A handler may have ended the navigation. The new document stays shown, but its frames are not
  // looked for.
  if (!IsCurrent(navigation)) return;
  navigation->frames = FindFrames(document_.get());
  // frames_ keeps the FrameBrowser objects alive for as long as the page is shown.
  for (const FrameLoad& frame : navigation->frames) frames_.push_back(frame.browser);
  LoadFrames(navigation);
}

// Frames load one at a time. Local frames finish inside the loop. A fetched frame returns here and
// resumes through arrived, which calls LoadFrames again from nextFrame. For example, with two http
// frames, frame 0's answer moves nextFrame to 1 and fetches frame 1. Frame 1's answer moves it to
// 2, and FinishNavigation runs.
void WebBrowser::LoadFrames(const NavigationPtr& navigation) {
  auto arrived = [this](const NavigationPtr& current, const std::string& page) {
    if (FrameArrived(current, page)) LoadFrames(current);
  };
  while (navigation->nextFrame < navigation->frames.size()) {
    const FrameLoad& frame = navigation->frames[navigation->nextFrame];
    bool go = BeforeNavigate(AsDispatch(frame.browser.get()), frame.url, 0);
    if (!IsCurrent(navigation)) return;
    if (!go) {  // a cancelled frame stays blank
      ++navigation->nextFrame;
      continue;
    }
    if (Fetch(navigation, frame.url, arrived)) return;
    if (!FrameArrived(navigation, LocalPage(frame.url))) return;
  }
  FinishNavigation(navigation);
}

// Takes the frame at nextFrame and advances nextFrame before any event fires. A failed fetch
// arrives here as an empty page. Returns false once a handler has ended the navigation, and the
// caller then stops.
bool WebBrowser::FrameArrived(const NavigationPtr& navigation, const std::string& page) {
  const FrameLoad& frame = navigation->frames[navigation->nextFrame++];
  zuv::mshtml::LoadDocument(frame.document.get(), page, frame.url);
  Fire(DISPID_NAVIGATECOMPLETE2, {VARIANT(AsDispatch(frame.browser.get())), VARIANT(frame.url)});
  if (!IsCurrent(navigation)) return false;
  Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(AsDispatch(frame.browser.get())), VARIANT(frame.url)});
  return IsCurrent(navigation);
}

void WebBrowser::FinishNavigation(const NavigationPtr& navigation) {
  // DownloadComplete always fires for a current navigation. The top's DocumentComplete and
  // NavigationDone(false) follow only if no handler ended the navigation meanwhile.
  Fire(DISPID_DOWNLOADCOMPLETE, {});
  if (!IsCurrent(navigation)) return;
  // Complete from here on: a navigation an add-on starts from DocumentComplete is a new one.
  navigation_.reset();
  Fire(DISPID_DOCUMENTCOMPLETE, {VARIANT(AsDispatch(this)), VARIANT(navigation->url)});
  owner_.NavigationDone(false);
}

bool WebBrowser::Fetch(const NavigationPtr& navigation, const std::wstring& url,
                       std::function<void(const NavigationPtr&, const std::string&)> arrived) {
  // Returns false without starting anything for other schemes, or while offline, and the caller
  // then turns to LocalPage. The started fetch is stored in navigation->fetch, where EndNavigation
  // cancels it.
  std::wstring scheme = SchemeOf(url);
  if ((scheme != L"http" && scheme != L"https") || offline_) return false;
  // The fetch belongs to the navigation: dropping the navigation stops it, so the answer only
  // ever finds this browser alive.
  std::weak_ptr<Navigation> weak = navigation;
  navigation->fetch = PageFetch::Start(
      zp::WideToUtf8(url), owner_.fetchOptions(), [this, weak, arrived = std::move(arrived)](const FetchResult& result) {
        NavigationPtr current = weak.lock();
        if (!current || !IsCurrent(current)) return;
        ComPtr<WebBrowser> self(this);  // an event handler may release the window's reference
        // Cleared before arrived runs, because arrived may start the next frame's fetch into this
        // same slot.
        current->fetch.reset();
        // A failed fetch is handed on as an empty body, so the page or frame loads empty.
        arrived(current, result.completed ? result.body : std::string());
      });
  return true;
}

std::string WebBrowser::LocalPage(const std::wstring& url) {
  std::wstring scheme = SchemeOf(url);
  CLSID handler;
  // Only schemes other than http/https with a registered protocol handler produce content, and the
  // request runs synchronously. http/https addresses get here only while offline.
  if (scheme != L"http" && scheme != L"https" && !scheme.empty() && zuv::urlmon::FindProtocolHandler(scheme, handler)) {
    zuv::urlmon::ProtocolResult result;
    if (SUCCEEDED(zuv::urlmon::RunProtocolRequest(handler, url, result))) return result.body;
  }
  return {};  // offline, about:blank, unknown schemes and failed handlers show an empty page
}

// Walks every element in document order and counts each frame or iframe tag, so that the n-th one
// pairs with item n of the frames collection. For example, an iframe without src followed by one
// with src=a pairs the second with window 1.
std::vector<WebBrowser::FrameLoad> WebBrowser::FindFrames(IHTMLDocument2* document) {
  std::vector<FrameLoad> frames;
  ComPtr<IHTMLDocument3> document3;
  ComPtr<IHTMLDocument2>(document).As(document3);
  ComPtr<IHTMLElementCollection> all;
  ComPtr<IHTMLFramesCollection2> windows;
  // Without IHTMLDocument3, or without either collection, the page is treated as having no frames.
  if (!document3 || FAILED(document3->getElementsByTagName(L"*", all.Receive())) || !all ||
      FAILED(document->get_frames(windows.Receive())) || !windows) {
    return frames;
  }
  int32_t count = 0, frameIndex = 0;
  all->get_length(count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    ComPtr<IHTMLElement> element;
    if (FAILED(all->item(i, item.Receive())) || !item || FAILED(item.As(element))) continue;
    std::wstring tag;
    element->get_tagName(tag);
    tag = LowerAscii(tag);
    if (tag != L"iframe" && tag != L"frame") continue;
    // The index advances even for frames that are skipped below; this keeps the pairing with the
    // frames collection.
    int32_t index = frameIndex++;
    VARIANT src;
    std::wstring address;
    // A frame with no src, or an empty one, is left out and stays blank.
    if (FAILED(element->getAttribute(L"src", 0, src)) || !src.ToText(address) || address.empty()) continue;
    VARIANT windowValue;
    ComPtr<IHTMLWindow2> window;
    ComPtr<IHTMLDocument2> frameDocument;
    if (FAILED(windows->item(VARIANT(index), windowValue)) || !windowValue.GetUnknown() ||
        FAILED(windowValue.GetUnknown()->QueryInterface(IHTMLWindow2::kIID,
                                                       reinterpret_cast<void**>(window.Receive()))) ||
        FAILED(window->get_document(frameDocument.Receive())) || !frameDocument) {
      continue;
    }
    // Relative sources are resolved against the page that holds the frame.
    std::wstring base;
    document->get_URL(base);
    std::wstring url = zuv::mshtml::ResolveUrl(base, address);
    ComPtr<IWebBrowser2> frame(new FrameBrowser(url, frameDocument, frame_));
    frames.push_back(FrameLoad{url, frameDocument, frame});
  }
  return frames;
}

}  // namespace zuv::host
