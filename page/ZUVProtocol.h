// CZUVProtocol: the handler of the module's own scheme "zuv:". The browser makes one object
// per request, calls Start with the address and a sink, then Read until S_FALSE.
//
// Addresses: a fixed table names the pages and the rating icons ("zuv:settings",
// "zuv:good.png"), compared in lower case without query and fragment; every other resource is
// "zuv:" + its name as stored, its MIME type read from the name's suffix. With the
// preference "accessible" set, a picture's high-contrast twin "ACC_" + name is served when
// there is one. The whole resource is available at once: Start reports everything, including
// the result, before it answers.
//
// Threads: an object is used on the thread that made it only, so its count is not atomic.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ZUVModuleCount.h"
#include "page/ZUVResource.h"
#include "platform/urlmon/Urlmon.h"

class CZUVProtocol final : public IInternetProtocol, public IInternetProtocolInfo {
 public:
  // The resource and MIME type an address names, as Start decides them.
  struct Address {
    std::wstring interpreted;  // what the sink is told is being connected to
    std::wstring resource;     // empty: the address names no resource
    std::wstring mimeType;
  };

  // What the class object calls: a new object (reading "accessible" now) answering `iid`.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

  // The resource that `url` names and its MIME type.
  static Address Interpret(const std::wstring& url);
  // The MIME type of the resource `name` outside the fixed table.
  static std::wstring MimeTypeOfName(const std::wstring& name);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IInternetProtocolRoot and IInternetProtocol.
  HRESULT Start(const std::wstring& url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo, uint32_t flags,
                uintptr_t reserved) override;
  HRESULT Continue(void* data) override;
  HRESULT Abort(HRESULT reason, uint32_t options) override;
  HRESULT Terminate(uint32_t options) override;
  HRESULT Suspend() override;
  HRESULT Resume() override;
  HRESULT Read(void* buffer, uint32_t count, uint32_t& read) override;
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t& position) override;
  HRESULT LockRequest(uint32_t options) override;
  HRESULT UnlockRequest() override;

  // IInternetProtocolInfo: all left to the platform.
  HRESULT ParseUrl(const std::wstring& url, uint32_t action, uint32_t flags, std::wstring& result) override;
  HRESULT CombineUrl(const std::wstring& base, const std::wstring& relative, uint32_t flags,
                     std::wstring& result) override;
  HRESULT CompareUrl(const std::wstring& first, const std::wstring& second, uint32_t flags) override;
  HRESULT QueryInfo(const std::wstring& url, uint32_t option, uint32_t flags, void* buffer, uint32_t size,
                    uint32_t& written) override;

  HRESULT FinalConstruct();
  void FinalRelease();

 private:
  CZUVProtocol();
  ~CZUVProtocol();

  // The high-contrast twin first when accessible is set, then the name itself.
  bool OpenResource(const std::wstring& name);

  uint32_t refs_ = 0;
  CZUVModuleRef moduleRef_;  // keeps the module loaded while the browser holds the object
  bool accessible_ = false;
  CZUVResource resource_;
};
