// Pluggable protocols: a scheme's handler class comes from the registry
// (HKCR\PROTOCOLS\Handler\<scheme>, value "CLSID"); the browser creates one handler object per
// request, calls Start with the address and a sink, and reads the bytes with Read until it
// answers S_FALSE. The handler reports progress, data and the result to the sink.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"

inline constexpr HRESULT INET_E_CANNOT_CONNECT = MakeHResult(0x800C0004);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = MakeHResult(0x800C000D);
// From a handler's IInternetProtocolInfo: the platform does its own processing.
inline constexpr HRESULT INET_E_DEFAULT_ACTION = MakeHResult(0x800C0011);

inline constexpr uint32_t BINDSTATUS_FINDINGRESOURCE = 1, BINDSTATUS_CONNECTING = 2,
                          BINDSTATUS_SENDINGREQUEST = 11,
                          BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE = 22, BINDSTATUS_RAWMIMETYPE = 31;
inline constexpr uint32_t BSCF_FIRSTDATANOTIFICATION = 0x1, BSCF_LASTDATANOTIFICATION = 0x4,
                          BSCF_DATAFULLYAVAILABLE = 0x8;

struct BINDINFO {
  uint32_t cbSize = sizeof(BINDINFO);
};

struct IInternetBindInfo : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("79EAC9E1-BAF9-11CE-8C82-00AA004BA90B");
  using Base = IUnknown;
  virtual HRESULT GetBindInfo(uint32_t& flags, BINDINFO& info) = 0;
};

struct IInternetProtocolSink : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("79EAC9E5-BAF9-11CE-8C82-00AA004BA90B");
  using Base = IUnknown;
  virtual HRESULT ReportProgress(uint32_t status, const std::wstring& text) = 0;
  virtual HRESULT ReportData(uint32_t flags, uint32_t progress, uint32_t progressMax) = 0;
  virtual HRESULT ReportResult(HRESULT result, uint32_t error, const std::wstring& text) = 0;
};

struct IInternetProtocolRoot : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("79EAC9E3-BAF9-11CE-8C82-00AA004BA90B");
  using Base = IUnknown;
  virtual HRESULT Start(const std::wstring& url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo,
                        uint32_t flags, uintptr_t reserved) = 0;
  virtual HRESULT Continue(void* data) = 0;
  virtual HRESULT Abort(HRESULT reason, uint32_t options) = 0;
  virtual HRESULT Terminate(uint32_t options) = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;
};

struct IInternetProtocol : IInternetProtocolRoot {
  static constexpr IID kIID = ParseGuidConstant("79EAC9E4-BAF9-11CE-8C82-00AA004BA90B");
  using Base = IInternetProtocolRoot;
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t& read) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t& position) = 0;
  virtual HRESULT LockRequest(uint32_t options) = 0;
  virtual HRESULT UnlockRequest() = 0;
};

// What a handler may answer about its scheme's addresses; a handler that leaves it to the
// platform answers INET_E_DEFAULT_ACTION.
struct IInternetProtocolInfo : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("79EAC9EC-BAF9-11CE-8C82-00AA004BA90B");
  using Base = IUnknown;
  virtual HRESULT ParseUrl(const std::wstring& url, uint32_t action, uint32_t flags, std::wstring& result) = 0;
  virtual HRESULT CombineUrl(const std::wstring& base, const std::wstring& relative, uint32_t flags,
                             std::wstring& result) = 0;
  virtual HRESULT CompareUrl(const std::wstring& first, const std::wstring& second, uint32_t flags) = 0;
  virtual HRESULT QueryInfo(const std::wstring& url, uint32_t option, uint32_t flags, void* buffer, uint32_t size,
                            uint32_t& written) = 0;
};

namespace zuv::urlmon {

// The class of the handler registered for `scheme` (HKCU, then HKLM Software\Classes\PROTOCOLS
// \Handler\<scheme>); false when there is none.
bool FindProtocolHandler(const std::wstring& scheme, CLSID& clsid);

// What one request through a handler gave.
struct ProtocolResult {
  HRESULT result = E_FAIL;  // Start's answer, or the reported result when that failed
  std::string mimeType;     // the last MIME type reported
  std::string body;
};

// Runs a whole request for `url` through a new object of the handler class: Start, then Read
// until S_FALSE (at most `maxBytes`).
HRESULT RunProtocolRequest(REFCLSID handler, const std::wstring& url, ProtocolResult& out,
                           size_t maxBytes = 8 * 1024 * 1024);

}  // namespace zuv::urlmon

// The browser's features, as an add-on asks about them at run time (looked up by name, so an
// add-on also runs where the function is missing). Tabbed browsing (feature 19) is on in the
// stand-in browser for every process; other features are off.
inline constexpr uint32_t FEATURE_TABBED_BROWSING = 19;
inline constexpr uint32_t GET_FEATURE_FROM_PROCESS = 0x2;
extern "C" HRESULT CoInternetIsFeatureEnabled(uint32_t feature, uint32_t flags);
