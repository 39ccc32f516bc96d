// Type information. Sections: the parsed library; reading its text; the ITypeLib and ITypeInfo
// objects over it; loading from a module file and from the registry.
#include "platform/com/TypeInfo.h"

#include <cstdlib>
#include <cwctype>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/com/ModuleLoader.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"

namespace zuv::com {

namespace {

namespace zp = zuv::platform;

// --- The parsed library ----------------------------------------------------------------

struct TypeDesc {
  std::wstring name;
  std::wstring doc;
  GUID guid;
  TYPEKIND kind = TKIND_DISPATCH;
  std::vector<std::pair<DISPID, std::wstring>> members;
  // Indexes into LibDesc::types. A dispinterface has at most one entry, its base, which is always
  // declared earlier; a coclass gets one entry per implements line.
  std::vector<std::pair<size_t, int>> implemented;  // (type index, IMPLTYPEFLAG_ flags)
};

struct LibDesc {
  std::wstring name;
  std::wstring doc;
  GUID guid;
  uint16_t major = 0;
  uint16_t minor = 0;
  // Not changed once parsed; shared by every ITypeLib and ITypeInfo made over it.
  std::vector<TypeDesc> types;
};

using Library = std::shared_ptr<const LibDesc>;

// --- Reading the text ------------------------------------------------------------------

bool FindType(const LibDesc& lib, const std::wstring& name, size_t& index) {
  for (size_t i = 0; i < lib.types.size(); ++i) {
    if (zp::EqualsNoCase(lib.types[i].name, name)) {
      index = i;
      return true;
    }
  }
  return false;
}

// Accepts digits, one dot, then digits, at most 11 characters, with each part at most 0xFFFF. So
// "2.10" gives 2 and 10, while "1.", ".1", "1.2.3" and "70000.0" fail.
bool ParseVersion(const std::wstring& text, uint16_t& major, uint16_t& minor) {
  size_t dot = text.find(L'.');
  if (dot == std::wstring::npos || dot == 0 || dot + 1 == text.size() || text.size() > 11) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != dot && (text[i] < L'0' || text[i] > L'9')) return false;
  }
  unsigned long high = std::wcstoul(text.substr(0, dot).c_str(), nullptr, 10);
  unsigned long low = std::wcstoul(text.substr(dot + 1).c_str(), nullptr, 10);
  if (high > 0xFFFF || low > 0xFFFF) return false;
  major = static_cast<uint16_t>(high);
  minor = static_cast<uint16_t>(low);
  return true;
}

bool ParseDispid(const std::wstring& text, DISPID& id) {
  // Requires 0x or 0X followed by one to eight hex digits, so the value fits 32 bits: "0x1F" gives
  // 31.
  if (text.size() < 3 || text.size() > 10 || text[0] != L'0' || (text[1] != L'x' && text[1] != L'X')) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    if (!std::iswxdigit(text[i])) return false;
  }
  id = static_cast<DISPID>(std::wcstoul(text.c_str() + 2, nullptr, 16));
  return true;
}

// One line: its words, and its description after " | ".
bool ParseLine(LibDesc& lib, bool& haveLibrary, const std::wstring& line) {
  // Grammar, one statement per line: library NAME GUID MAJOR.MINOR, then dispinterface NAME GUID
  // [BASE] or coclass NAME GUID, each followed by its member 0xID NAME or implements NAME
  // [default] [source] lines. Only library and type lines may carry a description.
  std::wstring words = line, doc;
  if (size_t bar = line.find(L'|'); bar != std::wstring::npos) {
    words = line.substr(0, bar);
    doc = line.substr(bar + 1);
    size_t first = doc.find_first_not_of(L' ');
    doc = first == std::wstring::npos ? L"" : doc.substr(first);
  }
  std::wistringstream in(words);
  std::vector<std::wstring> w;
  for (std::wstring word; in >> word;) w.push_back(word);
  // A line holding only a bar is allowed; a description with no words before it is not.
  if (w.empty()) return doc.empty();
  const std::wstring& keyword = w[0];
  if (keyword == L"library") {
    // The library line must come first and only once; every other line fails until it has been
    // read.
    if (haveLibrary || w.size() != 4 || !GuidFromString(w[2], lib.guid) || !ParseVersion(w[3], lib.major, lib.minor)) {
      return false;
    }
    lib.name = w[1];
    lib.doc = doc;
    haveLibrary = true;
    return true;
  }
  if (!haveLibrary) return false;
  if (keyword == L"dispinterface" || keyword == L"coclass") {
    bool isClass = keyword == L"coclass";
    TypeDesc type;
    size_t existing = 0;
    // Type names are unique ignoring case, and a coclass takes no base word.
    if (w.size() < 3 || w.size() > (isClass ? 3u : 4u) || FindType(lib, w[1], existing) ||
        !GuidFromString(w[2], type.guid)) {
      return false;
    }
    // Guids are unique too, so GetTypeInfoOfGuid finds at most one type.
    for (const TypeDesc& other : lib.types) {
      if (other.guid == type.guid) return false;
    }
    type.name = w[1];
    type.doc = doc;
    type.kind = isClass ? TKIND_COCLASS : TKIND_DISPATCH;
    if (w.size() == 4) {
      size_t base = 0;
      // The base must already be declared and be a dispinterface, so every base index is lower
      // than its type's and the GetIDsOfNames walk ends.
      if (!FindType(lib, w[3], base) || lib.types[base].kind != TKIND_DISPATCH) return false;
      type.implemented.emplace_back(base, 0);
    }
    lib.types.push_back(std::move(type));
    return true;
  }
  if (lib.types.empty() || !doc.empty()) return false;
  // Member and implements lines attach to the last declared type.
  TypeDesc& current = lib.types.back();
  if (keyword == L"member") {
    DISPID id = 0;
    if (current.kind != TKIND_DISPATCH || w.size() != 3 || !ParseDispid(w[1], id)) return false;
    for (const auto& [otherId, otherName] : current.members) {
      // Within one type, a repeated DISPID or a name equal ignoring case is rejected; a base's
      // members are not compared.
      if (otherId == id || zp::EqualsNoCase(otherName, w[2])) return false;
    }
    current.members.emplace_back(id, w[2]);
    return true;
  }
  if (keyword == L"implements") {
    size_t type = 0;
    if (current.kind != TKIND_COCLASS || w.size() < 2 || !FindType(lib, w[1], type) ||
        lib.types[type].kind != TKIND_DISPATCH) {
      return false;
    }
    int flags = 0;
    for (size_t i = 2; i < w.size(); ++i) {
      // Each flag word may appear once: "implements A default source" gives both bits, while a
      // repeated or unknown word fails the line.
      int flag = w[i] == L"default" ? IMPLTYPEFLAG_FDEFAULT : w[i] == L"source" ? IMPLTYPEFLAG_FSOURCE : 0;
      if (flag == 0 || (flags & flag)) return false;
      flags |= flag;
    }
    current.implemented.emplace_back(type, flags);
    return true;
  }
  return false;
}

bool ParseLibrary(std::string_view text, LibDesc& lib) {
  std::wstring wide = zp::Utf8ToWide(text);
  bool haveLibrary = false;
  size_t start = 0;
  // The <= bound lets a last line without a newline be read; after a trailing newline it reads one
  // empty line, which is skipped. Blank lines and lines starting with # are ignored, and any bad
  // line fails the whole text.
  while (start <= wide.size()) {
    size_t end = wide.find(L'\n', start);
    if (end == std::wstring::npos) end = wide.size();
    std::wstring line = wide.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    size_t first = line.find_first_not_of(L" \t");
    if (first != std::wstring::npos && line[first] != L'#' && !ParseLine(lib, haveLibrary, line.substr(first))) {
      return false;
    }
    start = end + 1;
  }
  // Text without a library line, even empty text, is rejected.
  return haveLibrary;
}

// --- The objects ---------------------------------------------------------------------------

HRESULT MakeTypeInfo(const Library& lib, size_t index, ITypeInfo** info);

// Holds its own reference to the parsed library, as each TypeInfoObject made from it does, so the
// data lives while any of them does.
class TypeLibObject final : public Object<ITypeLib> {
 public:
  explicit TypeLibObject(Library lib) : lib_(std::move(lib)) {}

  uint32_t GetTypeInfoCount() override { return static_cast<uint32_t>(lib_->types.size()); }
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index >= lib_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    return MakeTypeInfo(lib_, index, info);
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (size_t i = 0; i < lib_->types.size(); ++i) {
      if (lib_->types[i].guid == guid) return MakeTypeInfo(lib_, i, info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(GUID& libid, uint16_t& major, uint16_t& minor) override {
    libid = lib_->guid;
    major = lib_->major;
    minor = lib_->minor;
    return S_OK;
  }
  HRESULT GetDocumentation(int32_t index, std::wstring& name, std::wstring& doc) override {
    // Index -1 asks for the library itself; any other index asks for a type by position.
    if (index == -1) {
      name = lib_->name;
      doc = lib_->doc;
      return S_OK;
    }
    if (index < 0 || static_cast<size_t>(index) >= lib_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    name = lib_->types[index].name;
    doc = lib_->types[index].doc;
    return S_OK;
  }

 private:
  Library lib_;
};

class TypeInfoObject final : public Object<ITypeInfo> {
 public:
  TypeInfoObject(Library lib, size_t index) : lib_(std::move(lib)), index_(index) {}

  HRESULT GetTypeAttr(TYPEATTR& attr) override {
    const TypeDesc& type = Type();
    attr.guid = type.guid;
    attr.typekind = type.kind;
    // Counts only the type's own members, not those reached through its base.
    attr.cFuncs = static_cast<uint16_t>(type.members.size());
    attr.cImplTypes = static_cast<uint16_t>(type.implemented.size());
    return S_OK;
  }
  HRESULT GetIDsOfNames(const std::wstring& name, DISPID& id) override {
    id = DISPID_UNKNOWN;
    // Bases were declared before the types that name them, so the walk ends.
    for (const TypeDesc* type = &Type(); type;) {
      for (const auto& [memberId, memberName] : type->members) {
        if (zp::EqualsNoCase(memberName, name)) {
          id = memberId;
          return S_OK;
        }
      }
      // Only a dispinterface's first implemented entry is followed as a base; a coclass's
      // implemented interfaces are never searched. Example: with B based on A, a name that only A
      // declares answers A's DISPID.
      bool hasBase = type->kind == TKIND_DISPATCH && !type->implemented.empty();
      type = hasBase ? &lib_->types[type->implemented[0].first] : nullptr;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT GetDocumentation(DISPID id, std::wstring& name, std::wstring& doc) override {
    const TypeDesc& type = Type();
    // MEMBERID_NIL describes the type itself. Member lookups search only this type's own members,
    // and member docs are always empty since member lines cannot carry one.
    if (id == MEMBERID_NIL) {
      name = type.name;
      doc = type.doc;
      return S_OK;
    }
    for (const auto& [memberId, memberName] : type.members) {
      if (memberId == id) {
        name = memberName;
        doc.clear();
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetImplType(uint32_t index, ITypeInfo** info, int& flags) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    flags = 0;
    const TypeDesc& type = Type();
    if (index >= type.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
    // For a dispinterface, index 0 is its base with flags 0.
    flags = type.implemented[index].second;
    return MakeTypeInfo(lib_, type.implemented[index].first, info);
  }
  HRESULT GetContainingTypeLib(ITypeLib** lib) override {
    if (!lib) return E_POINTER;
    // Each call makes a new library object over the same shared data.
    ComPtr<ITypeLib> made(new TypeLibObject(lib_));
    *lib = made.Detach();
    return S_OK;
  }

 private:
  // index_ comes only from checked positions or parsed base indices, so it stays in range.
  const TypeDesc& Type() const { return lib_->types[index_]; }

  Library lib_;
  size_t index_;
};

// Callers have already checked the index and the out pointer.
HRESULT MakeTypeInfo(const Library& lib, size_t index, ITypeInfo** info) {
  ComPtr<ITypeInfo> made(new TypeInfoObject(lib, index));
  *info = made.Detach();
  return S_OK;
}

}  // namespace

// --- Loading -----------------------------------------------------------------------------

HRESULT LoadTypeLibFromText(std::string_view text, ComPtr<ITypeLib>& lib) {
  // Cleared first so every failure leaves lib empty; a partly parsed library is dropped.
  lib.Reset();
  auto parsed = std::make_shared<LibDesc>();
  if (!ParseLibrary(text, *parsed)) return TYPE_E_CANTLOADLIBRARY;
  lib = ComPtr<ITypeLib>(new TypeLibObject(std::move(parsed)));
  return S_OK;
}

HRESULT LoadTypeLib(const std::string& path, ComPtr<ITypeLib>& lib) {
  lib.Reset();
  std::string error;
  // The module is attached through LoadModule, which runs its DllMain and keeps it loaded; its
  // TYPELIB file resource holds the library as UTF-8 text.
  void* module = LoadModule(path, error);
  if (!module) return TYPE_E_CANTLOADLIBRARY;
  const zp::ResourceTable* table = zp::ModuleResources(module);
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!table || !zp::FindFileResource(*table, L"TYPELIB", data, size)) return TYPE_E_CANTLOADLIBRARY;
  return LoadTypeLibFromText(std::string_view(reinterpret_cast<const char*>(data), size), lib);
}

HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor, ComPtr<ITypeLib>& lib) {
  lib.Reset();
  // Version 1.0 gives Software\Classes\TypeLib\<guid text>\1.0\0\win32, with both parts written in
  // decimal.
  std::wstring key = L"Software\\Classes\\TypeLib\\" + GuidToString(libid) + L"\\" + std::to_wstring(major) +
                     L"." + std::to_wstring(minor) + L"\\0\\win32";
  for (zp::Hive hive : {zp::Hive::CurrentUser, zp::Hive::LocalMachine}) {
    zp::RegKey handle;
    std::wstring path;
    if (handle.Open(hive, key) != zp::ERROR_SUCCESS || handle.QueryString(L"", path) != zp::ERROR_SUCCESS ||
        path.empty()) {
      continue;
    }
    // The first hive with a non-empty path decides: a failed load there is returned, not retried
    // in HKLM.
    return LoadTypeLib(zp::WideToUtf8(path), lib);
  }
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace zuv::com
