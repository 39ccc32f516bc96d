/*
 * Serializes a browser's document, or one of its frames, to UTF-8 HTML. It goes from the browser's
 * document to the frame's window and that window's document when `frame` is given, then takes the
 * root element's outerHTML. Any failed call or null result returns false, leaving `html`
 * untouched.
 */
#include "host/PageText.h"

#include "platform/kernel/Text.h"
#include "platform/mshtml/MshtmlInterfaces.h"

namespace zuv::host {

bool SerializePage(IWebBrowser2* browser, int frame, std::string& html) {
  ComPtr<IDispatch> shown;
  ComPtr<IHTMLDocument2> document;
  if (!browser || FAILED(browser->get_Document(shown.Receive())) || !shown || FAILED(shown.As(document))) return false;
  // The frame index goes to item() as a VARIANT. The top document is then dropped and the frame's
  // document is received into the same pointer.
  if (frame >= 0) {
    ComPtr<IHTMLFramesCollection2> frames;
    ComPtr<IHTMLWindow2> window;
    VARIANT item;
    if (FAILED(document->get_frames(frames.Receive())) || !frames || FAILED(frames->item(VARIANT(frame), item)) ||
        !item.GetUnknown() || FAILED(ComPtr<IUnknown>(item.GetUnknown()).As(window))) {
      return false;
    }
    document.Reset();
    if (FAILED(window->get_document(document.Receive())) || !document) return false;
  }
  ComPtr<IHTMLDocument3> root;
  ComPtr<IHTMLElement> element;
  std::wstring text;
  if (FAILED(document.As(root)) || FAILED(root->get_documentElement(element.Receive())) || !element ||
      FAILED(element->get_outerHTML(text))) {
    return false;
  }
  html = zuv::platform::WideToUtf8(text);
  return true;
}

}  // namespace zuv::host
