// zuvctl reg ls|get|set|del: the user's hive (and, to list, the machine's, where the module's
// registration lies). Changes go through the preference store, so the key's mutex is taken as
// the module takes it; reads open the key directly, so that looking never creates a key.
#include <cerrno>
#include <cwchar>

#include "platform/kernel/Text.h"
#include "prefs/ZUVPrefs.h"
#include "tools/Commands.h"

namespace zp = zuv::platform;

namespace {

// Numbers in decimal and strings as their text; any other type shows only its byte count.
std::wstring Describe(const zp::RegValue& value) {
  switch (value.type) {
    case zp::REG_DWORD:
    case zp::REG_QWORD: return std::to_wstring(value.number);
    case zp::REG_SZ:
    case zp::REG_EXPAND_SZ: return value.text;
    default: return L"(" + std::to_wstring(value.bytes.size()) + L" bytes)";
  }
}

// Every type other than these four names prints as "binary".
const wchar_t* TypeName(uint32_t type) {
  switch (type) {
    case zp::REG_DWORD: return L"dword";
    case zp::REG_QWORD: return L"qword";
    case zp::REG_SZ: return L"sz";
    case zp::REG_EXPAND_SZ: return L"expand_sz";
    default: return L"binary";
  }
}

// "HKLM\" before a path lists the machine hive, where the module's registration lies.
int List(const std::wstring& path) {
  // The prefix is compared without regard to case, so "hklm\Software" opens "Software" in the
  // machine hive; any other path is opened under the current user whole.
  constexpr std::wstring_view kMachine = L"HKLM\\";
  bool machine = path.size() >= kMachine.size() && zp::EqualsNoCase(path.substr(0, kMachine.size()), kMachine);
  zp::RegKey key;
  if (key.Open(machine ? zp::Hive::LocalMachine : zp::Hive::CurrentUser,
               machine ? std::wstring_view(path).substr(kMachine.size()) : std::wstring_view(path)) !=
      zp::ERROR_SUCCESS) {
    return Fail(L"no key " + path);
  }
  std::wstring name;
  // Subkeys first, each with a trailing backslash, then values as name, type and value split by
  // tabs; each enumeration stops at the first index that does not answer ERROR_SUCCESS.
  for (uint32_t i = 0; key.EnumKey(i, name) == zp::ERROR_SUCCESS; ++i) Print(name + L"\\");
  zp::RegValue value;
  for (uint32_t i = 0; key.EnumValue(i, name, value) == zp::ERROR_SUCCESS; ++i) {
    Print(name + L"\t" + TypeName(value.type) + L"\t" + Describe(value));
  }
  return 0;
}

// Reads the current user's key directly, without the preference store.
int Get(const std::wstring& path, const std::wstring& name) {
  zp::RegKey key;
  zp::RegValue value;
  zp::ErrorCode err = key.Open(zp::Hive::CurrentUser, path);
  if (err == zp::ERROR_SUCCESS) err = key.QueryValue(name, value);
  if (err == zp::ERROR_SUCCESS) {
    Print(Describe(value));
    return 0;
  }
  // When the main key lacks the value or cannot be opened, the default that CZUVPrefs::GetDefault
  // gives for the name is printed instead, with exit 0.
  if (path == ZUV_KEY_MAIN && CZUVPrefs::GetDefault(name, value)) {
    Print(Describe(value));
    return 0;
  }
  return Fail(L"no value " + name + L" under " + path);
}

// Decimal, or hexadecimal after "0x"; nothing else (no sign, no blanks, no octal).
bool ParseNumber(const std::wstring& text, uint64_t max, uint64_t& number) {
  // A bare "0x" is not taken as hex (the size must exceed 2) and then fails the decimal digit
  // check, as does "-1" or " 5".
  bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  std::wstring digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? L"0123456789abcdefABCDEF" : L"0123456789") !=
                            std::wstring::npos) {
    return false;
  }
  // errno is cleared so that wcstoull's ERANGE marks overflow: 0x1FFFFFFFFFFFFFFFF sets it, while
  // 0x100000000 parses but exceeds the dword maximum 0xFFFFFFFF.
  errno = 0;
  number = std::wcstoull(digits.c_str(), nullptr, hex ? 16 : 10);
  return errno == 0 && number <= max;
}

// Writes go through CZUVPrefs, so only dword, qword and sz can be set; the numeric text is checked
// before the store is touched.
int Set(const std::wstring& path, const std::wstring& name, const std::wstring& type,
        const std::wstring& text) {
  CZUVPrefs prefs(path);
  uint64_t number = 0;
  // Assigned on every branch that writes; the last branch returns before ok is read.
  bool ok;
  if (type == L"dword") {
    if (!ParseNumber(text, 0xFFFFFFFFull, number)) return Fail(L"not a 32-bit number: " + text);
    ok = prefs.SetInt(name, static_cast<uint32_t>(number));
  } else if (type == L"qword") {
    if (!ParseNumber(text, ~0ull, number)) return Fail(L"not a 64-bit number: " + text);
    ok = prefs.SetQInt(name, number);
  } else if (type == L"sz") {
    ok = prefs.SetStr(name, text);
  } else {
    return Fail(L"the type is dword, qword or sz, not " + type);
  }
  return ok ? 0 : Fail(L"cannot write " + name + L" under " + path);
}

// With a name, only that value is cleared; without one, the key is removed from its parent.
int Delete(const std::wstring& path, const std::wstring* name) {
  if (name) {
    CZUVPrefs prefs(path);
    return prefs.Clear(*name) ? 0 : Fail(L"no value " + *name + L" under " + path);
  }
  // The last backslash splits the path: "Software\A\B" removes "B" from "Software\A"; a path with
  // no backslash is refused.
  size_t cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return Fail(L"cannot delete a top-level key: " + path);
  CZUVPrefs parent(path.substr(0, cut));
  return parent.Remove(path.substr(cut + 1)) ? 0 : Fail(L"no key " + path);
}

}  // namespace

// The exact word count chooses the subcommand; del with three words deletes a value, with two the
// whole key.
int RunReg(const Args& a) {
  if (a.size() == 2 && a[0] == L"ls") return List(a[1]);
  if (a.size() == 3 && a[0] == L"get") return Get(a[1], a[2]);
  if (a.size() == 5 && a[0] == L"set") return Set(a[1], a[2], a[3], a[4]);
  if ((a.size() == 2 || a.size() == 3) && a[0] == L"del") return Delete(a[1], a.size() == 3 ? &a[2] : nullptr);
  return Fail(L"usage: reg ls PATH | get PATH NAME | set PATH NAME dword|qword|sz VALUE | del PATH [NAME]");
}
