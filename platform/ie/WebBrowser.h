// The browser's side of hosting add-ons: the web browser object (an IWebBrowser2 subset),
// its event interface DWebBrowserEvents2 (offered through a connection point), the site it
// hands to toolbars and helper objects (IServiceProvider, IOleWindow), and the band
// interfaces the browser calls on a toolbar.
//
// Event arguments are in call order (DISPPARAMS: the first argument first). Arguments the
// original passes by reference (BeforeNavigate2's Cancel) arrive as a VT_UNKNOWN value whose
// object answers IVariantRef, so a sink can write them back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Com.h"
#include "platform/gdi32/GdiTypes.h"
#include "platform/user32/MessageQueue.h"

// --- Browser events ---------------------------------------------------------------------
inline constexpr IID DIID_DWebBrowserEvents2 = ParseGuidConstant("34A715A0-6587-11D0-924A-0020AFC7AC4D");

// Identifiers and arguments (in order):
inline constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;      // none
inline constexpr DISPID DISPID_DOWNLOADBEGIN = 106;         // none
inline constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;       // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
inline constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;     // pDisp, URL
inline constexpr DISPID DISPID_ONQUIT = 253;                // none
inline constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;      // pDisp, URL
inline constexpr DISPID DISPID_WINDOWSTATECHANGED = 283;    // flags, valid-flags mask

// WindowStateChanged bits.
inline constexpr uint32_t OLECMDIDF_WINDOWSTATE_USERVISIBLE = 0x1;
inline constexpr uint32_t OLECMDIDF_WINDOWSTATE_ENABLED = 0x2;

// Navigation flags.
inline constexpr int32_t navNoHistory = 0x2;
inline constexpr int32_t navOpenInNewTab = 0x800;
inline constexpr int32_t navOpenInBackgroundTab = 0x1000;

// A by-reference argument of an event: read it, and write it back.
struct IVariantRef : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("6A3E0F21-7C55-4B2E-9A10-5D8F3C2B1A30");
  using Base = IUnknown;
  virtual HRESULT get(VARIANT& value) = 0;
  virtual HRESULT put(const VARIANT& value) = 0;
};

// --- The browser ------------------------------------------------------------------------
struct IWebBrowser2 : IDispatch {
  static constexpr IID kIID = ParseGuidConstant("D30C1661-CDAF-11D0-8A3E-00C04FC9E26E");
  using Base = IDispatch;
  virtual HRESULT get_LocationURL(std::wstring& url) = 0;
  // The document (IHTMLDocument2 behind the IDispatch); null before the first navigation.
  virtual HRESULT get_Document(IDispatch** document) = 0;
  // The top-level window of the browser.
  virtual HRESULT get_HWND(HWND& window) = 0;
  virtual HRESULT get_Offline(bool& offline) = 0;
  virtual HRESULT put_Offline(bool offline) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GoBack() = 0;
  virtual HRESULT Quit() = 0;
  // `flags` (VT_I4) are the navigation flags above; `target`, `postData` and `headers` may be
  // empty.
  virtual HRESULT Navigate(const std::wstring& url, const VARIANT& flags, const VARIANT& target,
                           const VARIANT& postData, const VARIANT& headers) = 0;
  // `url` as text (VT_BSTR).
  virtual HRESULT Navigate2(const VARIANT& url, const VARIANT& flags, const VARIANT& target,
                            const VARIANT& postData, const VARIANT& headers) = 0;
  // Shows or closes the toolbar band of the class `clsid` (its braced text, VT_BSTR) in this
  // window; `show` is VT_BOOL (empty: show); `size` is not used.
  virtual HRESULT ShowBrowserBar(const VARIANT& clsid, const VARIANT& show, const VARIANT& size) = 0;
};

// --- The site ---------------------------------------------------------------------------
inline constexpr GUID SID_STopLevelBrowser = ParseGuidConstant("4C96BE40-915C-11CF-99D3-00AA004AE837");
inline constexpr GUID SID_SWebBrowserApp = ParseGuidConstant("0002DF05-0000-0000-C000-000000000046");

struct IServiceProvider : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("6D5140C1-7436-11CE-8034-00AA006009FA");
  using Base = IUnknown;
  virtual HRESULT QueryService(REFIID service, REFIID iid, void** object) = 0;
};

struct IOleWindow : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00000114-0000-0000-C000-000000000046");
  using Base = IUnknown;
  virtual HRESULT GetWindow(HWND& window) = 0;
  virtual HRESULT ContextSensitiveHelp(bool enterMode) = 0;
};

struct IObjectWithSite : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("FC4801A3-2BA9-11CF-A229-00AA003D7352");
  using Base = IUnknown;
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID iid, void** site) = 0;
};

// --- Bands ------------------------------------------------------------------------------
struct POINTL {
  int32_t x = 0, y = 0;
};

inline constexpr uint32_t DBIM_MINSIZE = 0x1, DBIM_MAXSIZE = 0x2, DBIM_INTEGRAL = 0x4,
                          DBIM_ACTUAL = 0x8, DBIM_TITLE = 0x10, DBIM_MODEFLAGS = 0x20,
                          DBIM_BKCOLOR = 0x40;

struct DESKBANDINFO {
  uint32_t dwMask = 0;
  POINTL ptMinSize, ptMaxSize, ptIntegral, ptActual;
  std::wstring wszTitle;
  uint32_t dwModeFlags = 0;
  uint32_t crBkgnd = 0;
};

struct IDockingWindow : IOleWindow {
  static constexpr IID kIID = ParseGuidConstant("012DD920-7B26-11D0-8CA9-00A0C92DBFE8");
  using Base = IOleWindow;
  virtual HRESULT ShowDW(bool show) = 0;
  virtual HRESULT CloseDW(uint32_t reserved) = 0;
  virtual HRESULT ResizeBorderDW(const RECT* border, IUnknown* site, bool reserved) = 0;
};

struct IDeskBand : IDockingWindow {
  static constexpr IID kIID = ParseGuidConstant("EB0FE172-1A3A-11D0-89B3-00A0C90A90AC");
  using Base = IDockingWindow;
  virtual HRESULT GetBandInfo(uint32_t bandId, uint32_t viewMode, DESKBANDINFO* info) = 0;
};

namespace zuv::ie {

// The registry keys the browser reads for its add-ons and settings (HKLM unless noted).
inline constexpr wchar_t kToolbarKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr wchar_t kHelperObjectsKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
// HKCU: the DWORD "GlobalUserOffline".
inline constexpr wchar_t kInternetSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A by-reference argument holding `initial`.
ComPtr<IVariantRef> CreateVariantRef(const VARIANT& initial);

}  // namespace zuv::ie
