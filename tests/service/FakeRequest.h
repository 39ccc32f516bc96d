// A stand-in XML HTTP request for handler tests and the response fuzz target: it answers
// with a given ready state, status and body, as a finished request would.
#pragma once

#include <string>

#include "platform/kernel/Text.h"
#include "platform/msxml/XmlHttp.h"

namespace zuvtest {

class FakeRequest : public zuv::com::Object<IXMLHTTPRequest> {
 public:
  FakeRequest(int32_t state, int32_t status, std::string body)
      : state_(state), status_(status), body_(std::move(body)) {}

  HRESULT GetIDsOfNames(const std::wstring&, DISPID&) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, uint16_t, const DISPPARAMS&, VARIANT*) override { return E_NOTIMPL; }
  HRESULT open(const std::wstring&, const std::wstring&, const VARIANT&, const VARIANT&, const VARIANT&) override {
    return S_OK;
  }
  HRESULT send(const VARIANT&) override { return S_OK; }
  HRESULT abort() override { return S_OK; }
  HRESULT get_readyState(int32_t& state) override {
    state = state_;
    return S_OK;
  }
  // A negative status stands for a request that got no answer.
  HRESULT get_status(int32_t& status) override {
    if (status_ < 0) return E_FAIL;
    status = status_;
    return S_OK;
  }
  HRESULT get_statusText(std::wstring& text) override {
    text.clear();
    return status_ < 0 ? E_FAIL : S_OK;
  }
  HRESULT get_responseText(std::wstring& text) override {
    if (state_ != 4 || status_ < 0) return E_FAIL;
    text = zuv::platform::Utf8ToWide(body_);
    return S_OK;
  }
  HRESULT get_responseXML(ComPtr<IDispatch>& document) override {
    document.Reset();
    ComPtr<IXMLDOMDocument> parsed;
    if (state_ != 4 || status_ < 0 || !zuv::msxml::ParseXmlDocument(body_, parsed)) return E_FAIL;
    return parsed.As(document);
  }
  HRESULT put_onreadystatechange(IDispatch*) override { return S_OK; }

 private:
  int32_t state_;
  int32_t status_;
  std::string body_;
};

}  // namespace zuvtest
