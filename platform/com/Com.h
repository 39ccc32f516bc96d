// The component object model the module is built on: result codes, GUIDs, reference-counted
// interfaces, VARIANT values and late-bound calls through IDispatch.
//
// The vocabulary is the original system's at the boundary, so the module's code reads the way
// the browser's interfaces are written about; below it everything is plain C++: interfaces are
// abstract classes, a VARIANT is a tagged value, a BSTR is a std::wstring.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// --- Result codes ---------------------------------------------------------------------
using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
  return error == 0 ? S_OK : MakeHResult((error & 0xFFFF) | 0x80070000);
}

// --- GUIDs ----------------------------------------------------------------------------
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b);
  friend bool operator<(const GUID& a, const GUID& b);
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional when parsing).
bool GuidFromString(std::wstring_view text, GUID& guid);
std::wstring GuidToString(const GUID& guid);
// A new random (version 4) GUID.
HRESULT CoCreateGuid(GUID& guid);

// A GUID from its text at compile time: ZUV_GUID("8C1D...-....").
constexpr GUID ParseGuidConstant(const char* t) {
  auto hex = [](char c) -> uint32_t {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
  };
  auto take = [&](int pos, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = (v << 4) | hex(t[pos + i]);
    return v;
  };
  GUID g{};
  g.Data1 = take(0, 8);
  g.Data2 = static_cast<uint16_t>(take(9, 4));
  g.Data3 = static_cast<uint16_t>(take(14, 4));
  g.Data4[0] = static_cast<uint8_t>(take(19, 2));
  g.Data4[1] = static_cast<uint8_t>(take(21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(take(24 + 2 * i, 2));
  return g;
}

// --- Interfaces -----------------------------------------------------------------------
// Every interface names its id as `kIID` and, unless it derives from IUnknown directly, its
// base as `Base`, so QueryInterface can answer for the whole chain.
struct IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00000000-0000-0000-C000-000000000046");
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

template <typename T>
class ComPtr;

// --- VARIANT ----------------------------------------------------------------------------
using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0, VT_NULL = 1, VT_I4 = 3, VT_R8 = 5, VT_BSTR = 8,
                         VT_DISPATCH = 9, VT_BOOL = 11, VT_UNKNOWN = 13, VT_UI4 = 19;

struct IDispatch;

// A tagged value. Interface pointers are held with a reference.
class VARIANT {
 public:
  struct Null {};
  VARIANT() = default;
  VARIANT(bool b) : value_(b) {}
  VARIANT(int32_t i) : value_(i) {}
  VARIANT(uint32_t u) : value_(u) {}
  VARIANT(double d) : value_(d) {}
  VARIANT(const wchar_t* s) : value_(std::wstring(s ? s : L"")) {}
  VARIANT(std::wstring s) : value_(std::move(s)) {}
  VARIANT(Null n) : value_(n) {}
  VARIANT(IDispatch* dispatch);
  VARIANT(IUnknown* unknown);
  VARIANT(const VARIANT& other);
  VARIANT& operator=(const VARIANT& other);
  VARIANT(VARIANT&& other) noexcept;
  VARIANT& operator=(VARIANT&& other) noexcept;
  ~VARIANT();

  VARTYPE vt() const;
  bool IsEmpty() const { return vt() == VT_EMPTY; }
  bool GetBool() const { return std::get<bool>(value_); }
  int32_t GetI4() const { return std::get<int32_t>(value_); }
  uint32_t GetUI4() const { return std::get<uint32_t>(value_); }
  double GetR8() const { return std::get<double>(value_); }
  const std::wstring& GetBSTR() const { return std::get<std::wstring>(value_); }
  IDispatch* GetDispatch() const;  // not add-ref'ed; nullptr unless VT_DISPATCH
  IUnknown* GetUnknown() const;    // not add-ref'ed; nullptr unless VT_UNKNOWN or VT_DISPATCH

  // The value as text, the way the browser converts it (numbers in decimal, booleans as
  // "true"/"false"); false for interfaces, empty and null.
  bool ToText(std::wstring& text) const;
  // The value as a 32-bit integer (numbers, and texts that are whole decimal numbers).
  bool ToInt(int32_t& number) const;

  friend bool operator==(const VARIANT& a, const VARIANT& b);

 private:
  struct Interface {
    IUnknown* pointer;
    bool dispatch;
  };
  void Retain();
  void Drop();

  std::variant<std::monostate, Null, bool, int32_t, uint32_t, double, std::wstring, Interface> value_;
};

// --- IDispatch ------------------------------------------------------------------------
using DISPID = int32_t;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr uint16_t DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4;

// Arguments of a late-bound call, in call order (the first argument first).
struct DISPPARAMS {
  std::vector<VARIANT> args;
};

struct IDispatch : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00020400-0000-0000-C000-000000000046");
  using Base = IUnknown;
  virtual HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) = 0;
  virtual HRESULT Invoke(DISPID id, uint16_t flags, const DISPPARAMS& params, VARIANT* result) = 0;
};

struct IClassFactory : IUnknown {
  static constexpr IID kIID = ParseGuidConstant("00000001-0000-0000-C000-000000000046");
  using Base = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// --- Smart pointer --------------------------------------------------------------------
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* p) : p_(p) {  // takes a new reference
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Adopts a pointer whose reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() { *this = ComPtr(); }
  // For out-parameters: releases what it held and gives the slot.
  T** Receive() {
    Reset();
    return &p_;
  }
  template <typename U>
  HRESULT As(ComPtr<U>& out) const {
    out.Reset();
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIID, reinterpret_cast<void**>(out.Receive()));
  }

 private:
  T* p_ = nullptr;
};

// --- Implementing objects ------------------------------------------------------------
namespace zuv::com {

template <typename I>
bool Implements(REFIID iid) {
  if (iid == I::kIID) return true;
  if constexpr (requires { typename I::Base; }) {
    return Implements<typename I::Base>(iid);
  } else {
    return false;
  }
}

// Reference counting and QueryInterface for a class implementing `Interfaces`. The object
// deletes itself when the last reference goes; create it with `new` and hand it out through
// a ComPtr (which takes the first reference).
template <typename... Interfaces>
class Object : public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    bool found = (Find<Interfaces>(iid, object) || ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Object() = default;
  ~Object() override = default;

 private:
  template <typename I>
  bool Find(REFIID iid, void** object) {
    if (!Implements<I>(iid)) return false;
    *object = static_cast<I*>(this);
    return true;
  }

  std::atomic<uint32_t> refs_{0};
};

}  // namespace zuv::com
