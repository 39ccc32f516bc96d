// CZUVSearch: the page's events. Sections: binding handlers (AddClickHandler,
// AddPopupHandler); the handlers the page invokes (ClickHandler, PopupHandler); what they do
// (OnClick opens the scorecard, OnMouseOver shows or hides the popup); the popup.
#include "foundation/ZUVFoundation.h"
#include "page/ZUVDOMHelper.h"
#include "page/ZUVEvent.h"
#include "page/ZUVSearch.h"
#include "prefs/ZUVPrefsCache.h"

namespace {

// The attribute that AnnotateLink writes on each icon. OnClick reads it to build the scorecard
// address, and OnMouseOver looks for it on the element under the pointer and on that element's
// ancestors.
constexpr wchar_t kTarget[] = L"zuvtarget";

template <typename I>
ComPtr<I> As(IUnknown* from) {
  ComPtr<I> out;
  // The result is a null pointer when `from` is null or does not support I, so callers test the
  // pointer rather than an HRESULT.
  if (from && FAILED(ComPtr<IUnknown>(from).As(out))) out.Reset();
  return out;
}

}  // namespace

bool CZUVSearch::IsPopupEnabled() {
  try {
    // One cache is shared by every call in the process. If GetBool fails, `enabled` keeps its
    // starting value of false, so an absent or unreadable setting leaves the popup off.
    static CZUVPrefsCacheT<3000> prefs;
    bool enabled = false;
    return prefs.GetBool(L"show_search_popup", enabled) && enabled;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::IsPopupEnabled", false)
}

// --- Binding handlers ----------------------------------------------------------------
bool CZUVSearch::AddClickHandler(IDispatch* icon) {
  try {
    ZUV_TRACE(L"CZUVSearch::AddClickHandler()\n");
    ComPtr<IDispatch> handler;
    // The handler wraps ClickHandler with this object as its context. A click on the icon
    // therefore reaches OnClick on this search.
    if (!CZUVEvent::CreateHandler(&CZUVSearch::ClickHandler, this, icon, handler)) {
      ZUV_TRACE(L"CZUVSearch::AddClickHandler: CreateHandler failed\n");
      return false;
    }
    ComPtr<IHTMLElement> element = As<IHTMLElement>(icon);
    if (!element) {
      ZUV_TRACE(L"CZUVSearch::AddClickHandler: Failed to query IHTMLElement\n");
      return false;
    }
    // Assigning onclick replaces any earlier handler on the element, so each icon carries exactly
    // one click handler.
    if (FAILED(element->put_onclick(VARIANT(handler.get())))) {
      ZUV_TRACE(L"CZUVSearch::AddClickHandler: put_onclick failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::AddClickHandler", false)
}

bool CZUVSearch::AddPopupHandler(IDispatch* document) {
  try {
    ZUV_TRACE(L"CZUVSearch::AddPopupHandler()\n");
    ComPtr<IDispatch> handler;
    if (!CZUVEvent::CreateHandler(&CZUVSearch::PopupHandler, this, document, handler)) {
      ZUV_TRACE(L"CZUVSearch::AddPopupHandler: CreateHandler failed\n");
      return false;
    }
    // Replaces whatever the page put there: the document's mouse-over is the annotator's.
    ComPtr<IHTMLDocument2> html = As<IHTMLDocument2>(document);
    if (!html || FAILED(html->put_onmouseover(VARIANT(handler.get())))) {
      ZUV_TRACE(L"CZUVSearch::AddPopupHandler: put_onmouseover failed\n");
      return false;
    }
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVSearch::AddPopupHandler", false)
}

// --- The handlers the page invokes ---------------------------------------------------
void CZUVSearch::ClickHandler(VARIANT*, void* context, IDispatch* element) {
  try {
    // The event goes on to OnClick only when Live yields a search for the context; otherwise it is
    // dropped without a trace.
    if (CZUVSearch* search = Live(context)) search->OnClick(element);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::ClickHandler")
}

void CZUVSearch::PopupHandler(VARIANT*, void* context, IDispatch* element) {
  try {
    if (CZUVSearch* search = Live(context)) search->OnMouseOver(element);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::PopupHandler")
}

// --- What they do --------------------------------------------------------------------
void CZUVSearch::OnClick(IDispatch* icon) {
  try {
    ZUV_TRACE(L"CZUVSearch::OnClick()\n");
    std::wstring target;
    // An icon without the attribute, or with an empty one, opens nothing.
    if (!CZUVDOMHelper().GetAttribute(icon, kTarget, target) || target.empty()) return;
    std::wstring address;
    if (!ZUVLoadString(address, kScorecardString)) return;
    // The address is the loaded scorecard string followed by the target. For target "example.com",
    // the address ends in "example.com".
    address += target;
    // The popup is hidden at once, not after the delay, so it is not left showing for an icon that
    // has already been acted on.
    HidePopup(false);
    if (bar_) bar_->Navigate(address, kNewTab);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::OnClick")
}

void CZUVSearch::OnMouseOver(IDispatch* document) {
  try {
    ZUV_TRACE(L"CZUVSearch::OnMouseOver()\n");
    ComPtr<IHTMLDocument2> html = As<IHTMLDocument2>(document);
    if (!html) {
      CZUVError::ReportError(L"html", L"CZUVSearch::OnMouseOver", ZUV_WFILE, __LINE__);
      return;
    }
    ComPtr<IHTMLWindow2> window;
    ComPtr<IHTMLEventObj> event;
    // Without the window's current event there is no source element and no pointer position, so
    // the popup is left as it is.
    if (FAILED(html->get_parentWindow(window.Receive())) || !window || FAILED(window->get_event(event.Receive())) ||
        !event) {
      return;
    }
    ComPtr<IHTMLElement> element;
    if (FAILED(event->get_srcElement(element.Receive())) || !element) return HidePopup(false);
    // The pointer may rest on something inside an icon: the icon is the nearest ancestor
    // that names a target.
    CZUVDOMHelper dom;
    std::wstring target;
    bool found = false;
    // get_parentElement succeeds with a null parent at the top of the tree, which ends the loop
    // with `found` still false. For example, a pointer over a span inside an icon div fails on the
    // span, then finds the attribute on the div.
    while (element && !(found = dom.GetAttribute(element.get(), kTarget, target))) {
      ComPtr<IHTMLElement> parent;
      if (FAILED(element->get_parentElement(parent.Receive()))) return HidePopup(false);
      element = std::move(parent);
    }
    // The pointer is not over any icon. The delayed hide gives the pointer time to move onto the
    // popup itself.
    if (!found) return HidePopup(true);
    int32_t x = 0, y = 0;
    if (FAILED(event->get_screenX(x)) || FAILED(event->get_screenY(y))) return HidePopup(false);
    if (popup_) popup_->Show(target, x, y);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVSearch::OnMouseOver")
}

// --- The popup -----------------------------------------------------------------------
void CZUVSearch::HidePopup() { HidePopup(false); }

void CZUVSearch::HidePopup(bool delayed) {
  if (popup_) popup_->Hide(delayed);
}
