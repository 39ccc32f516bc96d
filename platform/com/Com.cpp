/*
 * Implements the GUID helpers and the VARIANT declared in Com.h: GUID comparison, conversion to
 * and from text, and random generation, then the VARIANT's reference handling, type tag and
 * conversions. A VARIANT that holds an interface owns one reference to it. Each constructor and
 * copy takes that reference through Retain. Drop gives it back on assignment and destruction and
 * leaves the value empty, so nothing is released twice. Moves hand the reference over and leave
 * the source empty.
 */
#include "platform/com/Com.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <tuple>

// Data4 is compared byte by byte, so two GUIDs are equal only when all 16 bytes match.
bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, 8) == 0;
}

bool operator<(const GUID& a, const GUID& b) {
  // Orders by Data1, then Data2, then Data3, and only on a tie by the Data4 bytes. For example, a
  // Data1 of 1 sorts before a Data1 of 2 whatever the other fields hold.
  if (std::tie(a.Data1, a.Data2, a.Data3) != std::tie(b.Data1, b.Data2, b.Data3)) {
    return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3);
  }
  return std::memcmp(a.Data4, b.Data4, 8) < 0;
}

bool GuidFromString(std::wstring_view text, GUID& guid) {
  // A braced 38-character form loses its braces. Any other length must already be the bare
  // 36-character form, or parsing fails.
  if (text.size() == 38 && text.front() == L'{' && text.back() == L'}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  char narrow[37];
  for (size_t i = 0; i < 36; ++i) {
    wchar_t c = text[i];
    // Dashes are required at offsets 8, 13, 18 and 23 and nowhere else. Hex digits of either case
    // fill every other position.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (dash ? c != L'-' : !hex) return false;
    // Only ASCII hex digits and dashes reach this line, so narrowing keeps each character.
    // ParseGuidConstant then reads text that has already been checked.
    narrow[i] = static_cast<char>(c);
  }
  narrow[36] = 0;
  guid = ParseGuidConstant(narrow);
  return true;
}

std::wstring GuidToString(const GUID& g) {
  char buf[40];
  // Writes uppercase hex in braces, 38 characters plus the terminator, which fits in 40.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::wstring(buf, buf + std::strlen(buf));
}

HRESULT CoCreateGuid(GUID& guid) {
  uint8_t bytes[16];
  // A short read from getrandom fails the call and leaves `guid` untouched.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return E_FAIL;
  // Keeps the low nibble and sets the high nibble to 4. For example, 0xA7 becomes 0x47, so Data3
  // always starts with the digit 4.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The bytes are read big-endian into Data1 to Data3. Data4 takes the last eight bytes unchanged.
  guid.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, 8);
  return S_OK;
}

// --- VARIANT --------------------------------------------------------------------------
VARIANT::VARIANT(IDispatch* dispatch) : value_(Interface{dispatch, true}) {
  // A null pointer gives an empty VARIANT (VT_EMPTY), and Retain then adds no reference.
  if (!dispatch) value_ = std::monostate{};
  Retain();
}

VARIANT::VARIANT(IUnknown* unknown) : value_(Interface{unknown, false}) {
  if (!unknown) value_ = std::monostate{};
  Retain();
}

VARIANT::VARIANT(const VARIANT& other) : value_(other.value_) { Retain(); }

VARIANT& VARIANT::operator=(const VARIANT& other) {
  if (this != &other) {
    // The copy takes its reference before the move below drops the old value. Assigning a VARIANT
    // that holds the same interface therefore never lets its count reach zero in between.
    VARIANT copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VARIANT::VARIANT(VARIANT&& other) noexcept : value_(std::move(other.value_)) {
  // Emptying the source stops its destructor from releasing the reference that moved here.
  other.value_ = std::monostate{};
}

VARIANT& VARIANT::operator=(VARIANT&& other) noexcept {
  if (this != &other) {
    Drop();
    value_ = std::move(other.value_);
    other.value_ = std::monostate{};
  }
  return *this;
}

VARIANT::~VARIANT() { Drop(); }

void VARIANT::Retain() {
  if (auto* i = std::get_if<Interface>(&value_); i && i->pointer) i->pointer->AddRef();
}

void VARIANT::Drop() {
  if (auto* i = std::get_if<Interface>(&value_); i && i->pointer) i->pointer->Release();
  // Resetting to empty makes a second Drop, such as the destructor after a move assignment, do
  // nothing.
  value_ = std::monostate{};
}

VARTYPE VARIANT::vt() const {
  // The case numbers follow the order of the alternatives in value_ and must change with it.
  switch (value_.index()) {
    case 0: return VT_EMPTY;
    case 1: return VT_NULL;
    case 2: return VT_BOOL;
    case 3: return VT_I4;
    case 4: return VT_UI4;
    case 5: return VT_R8;
    case 6: return VT_BSTR;
    default: return std::get<Interface>(value_).dispatch ? VT_DISPATCH : VT_UNKNOWN;
  }
}

IDispatch* VARIANT::GetDispatch() const {
  auto* i = std::get_if<Interface>(&value_);
  return i && i->dispatch ? static_cast<IDispatch*>(i->pointer) : nullptr;
}

IUnknown* VARIANT::GetUnknown() const {
  auto* i = std::get_if<Interface>(&value_);
  return i ? i->pointer : nullptr;
}

bool VARIANT::ToText(std::wstring& text) const {
  switch (vt()) {
    case VT_BSTR: text = GetBSTR(); return true;
    case VT_BOOL: text = GetBool() ? L"true" : L"false"; return true;
    case VT_I4: text = std::to_wstring(GetI4()); return true;
    case VT_UI4: text = std::to_wstring(GetUI4()); return true;
    case VT_R8: {
      double d = GetR8();
      // Whole numbers print without a fraction, so 3.0 gives "3". Other values use up to 15
      // significant digits, so 0.1 gives "0.1".
      if (d == static_cast<double>(static_cast<int64_t>(d))) {
        text = std::to_wstring(static_cast<int64_t>(d));
      } else {
        wchar_t buf[64];
        std::swprintf(buf, 64, L"%.15g", d);
        text = buf;
      }
      return true;
    }
    default: return false;
  }
}

bool VARIANT::ToInt(int32_t& number) const {
  switch (vt()) {
    case VT_I4: number = GetI4(); return true;
    case VT_UI4: number = static_cast<int32_t>(GetUI4()); return true;
    // True maps to -1 and false to 0.
    case VT_BOOL: number = GetBool() ? -1 : 0; return true;
    case VT_R8: number = static_cast<int32_t>(GetR8()); return true;
    case VT_BSTR: {
      const std::wstring& s = GetBSTR();
      if (s.empty()) return false;
      // One leading sign is allowed, but a sign alone or an empty text fails.
      size_t i = s[0] == L'-' || s[0] == L'+' ? 1 : 0;
      if (i == s.size()) return false;
      int64_t v = 0;
      for (; i < s.size(); ++i) {
        if (s[i] < L'0' || s[i] > L'9') return false;
        v = v * 10 + (s[i] - L'0');
        // The limit is 2^31 rather than INT32_MAX, so "-2147483648" can pass. The check after
        // negation then rejects "2147483648" without a sign.
        if (v > 0x80000000LL) return false;
      }
      if (s[0] == L'-') v = -v;
      if (v > INT32_MAX) return false;
      number = static_cast<int32_t>(v);
      return true;
    }
    default: return false;
  }
}

bool operator==(const VARIANT& a, const VARIANT& b) {
  // Different tags never compare equal, so an I4 of 5 differs from a UI4 of 5.
  if (a.vt() != b.vt()) return false;
  switch (a.vt()) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BOOL: return a.GetBool() == b.GetBool();
    case VT_I4: return a.GetI4() == b.GetI4();
    case VT_UI4: return a.GetUI4() == b.GetUI4();
    case VT_R8: return a.GetR8() == b.GetR8();
    case VT_BSTR: return a.GetBSTR() == b.GetBSTR();
    // Interfaces compare by the pointer they hold, not by object identity through QueryInterface.
    default: return a.GetUnknown() == b.GetUnknown();
  }
}
