// The XML HTTP request, the platform's class "Msxml2.XMLHTTP.3.0".
//
// Asynchronous requests only run on one worker thread per process (libcurl, multi
// interface). Every ready-state change (1 opened, 2 sent, 3 receiving, 4 complete) is posted
// to the message queue of the thread that called `open`, and the object's state as that
// thread sees it changes only when the change is dispatched there; then the
// `onreadystatechange` dispatch object is invoked with DISPID_VALUE. A thread that sends must
// therefore pump its messages (platform/user32/MessageQueue.h).
//
// Certificates are always verified: against the system's store, or the CA file set with
// SetCaFile. Releasing the last reference to a request under way lets its transfer finish
// unheard (a fire-and-forget request still goes out); `abort` stops it. A request that has not completed after the time-out ends at state 4 with no
// status (get_status fails), like a network failure. FaultPoint::HttpRequest makes `send`
// fail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"
#include "platform/msxml/XmlDom.h"

inline constexpr CLSID CLSID_XMLHTTP30 = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A10");
inline constexpr wchar_t kXmlHttpProgId[] = L"Msxml2.XMLHTTP.3.0";

struct IXMLHTTPRequest : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A11");
  using Base = IDispatch;
  // Only "GET" and asynchronous requests; http and https URLs. Resets a used object.
  virtual HRESULT open(const std::wstring& method, const std::wstring& url, const VARIANT& async,
                       const VARIANT& user, const VARIANT& password) = 0;
  virtual HRESULT send(const VARIANT& body) = 0;
  // Stops the transfer; no further state change is delivered. State 0.
  virtual HRESULT abort() = 0;
  virtual HRESULT get_readyState(int32_t& state) = 0;
  // Fail until the headers of an answer have arrived (and for a failed transfer).
  virtual HRESULT get_status(int32_t& status) = 0;
  virtual HRESULT get_statusText(std::wstring& text) = 0;
  // The body as text (UTF-8 decoded) once complete; fails before.
  virtual HRESULT get_responseText(std::wstring& text) = 0;
  // The body parsed as an XML document (IXMLDOMDocument behind the IDispatch); fails before
  // completion and when the body is not well-formed XML.
  virtual HRESULT get_responseXML(ComPtr<IDispatch>& document) = 0;
  // Null clears it. The object holds a reference until cleared or destroyed.
  virtual HRESULT put_onreadystatechange(IDispatch* handler) = 0;
};

namespace zuv::msxml {

inline constexpr uint32_t kDefaultRequestTimeoutMs = 60000;

// The CA file that certificates are verified against, for requests opened from now on;
// empty: the system's store.
void SetCaFile(const std::string& path);
// The time-out of requests sent from now on (tests shorten it).
void SetRequestTimeoutMs(uint32_t timeoutMs);

// Registers the class with the platform's class table (done when the platform loads).
void RegisterXmlHttpClass();

}  // namespace zuv::msxml
