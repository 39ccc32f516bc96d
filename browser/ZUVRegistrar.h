// The registrar: registry scripts as data, applied to the registry and taken back out.
//
// A script is a tree of keys under one root, each key with its values and a removal rule:
//   - Normal keys are created on registration; on unregistration the values the script names
//     are deleted, and then the key itself when nothing is left in it.
//   - NoRemove keys are created on registration and never deleted; the values the script
//     names in them are deleted on unregistration.
//   - ForceRemove keys are deleted with everything below them before registration writes
//     them again, and deleted entirely on unregistration.
// Texts may hold replacements "%NAME%" ("%%" is a percent sign), given to the registrar.
// The classes root (HKCR) is HKLM "Software\Classes", where class look-ups search.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

enum class ZUVRegRoot { ClassesRoot, LocalMachine };
enum class ZUVRegRemoval { Normal, NoRemove, ForceRemove };

struct ZUVRegValue {
  std::wstring name;  // empty: the key's default value
  bool dword = false;
  std::wstring text;  // for strings
  uint32_t number = 0;  // for DWORDs
};

struct ZUVRegKey {
  std::wstring name;
  ZUVRegRemoval removal = ZUVRegRemoval::Normal;
  std::vector<ZUVRegValue> values;
  std::vector<ZUVRegKey> subkeys;
};

struct ZUVRegScript {
  ZUVRegRoot root = ZUVRegRoot::ClassesRoot;
  std::vector<ZUVRegKey> keys;
};

// Shorthands for writing scripts as data.
inline ZUVRegValue ZUVRegString(std::wstring name, std::wstring text) {
  return ZUVRegValue{std::move(name), false, std::move(text), 0};
}
inline ZUVRegValue ZUVRegDWORD(std::wstring name, uint32_t number) {
  return ZUVRegValue{std::move(name), true, L"", number};
}

class CZUVRegistrar {
 public:
  // `value` replaces "%name%" in every key name and value of the scripts applied later.
  void AddReplacement(const std::wstring& name, const std::wstring& value);

  // Both answer S_OK or the first failure (as an HRESULT); keys written before a failure stay.
  HRESULT Register(const ZUVRegScript& script) const;
  HRESULT Unregister(const ZUVRegScript& script) const;

  // The text with its replacements made; false when it names an unknown replacement or a "%"
  // is left open.
  bool Expand(const std::wstring& text, std::wstring& expanded) const;

  // The hive and path below which a script's keys lie.
  static zuv::platform::Hive HiveOf(ZUVRegRoot root);
  static std::wstring BasePath(ZUVRegRoot root);

 private:
  HRESULT RegisterKey(zuv::platform::Hive hive, const std::wstring& parent, const ZUVRegKey& key) const;
  HRESULT UnregisterKey(zuv::platform::Hive hive, const std::wstring& parent, const ZUVRegKey& key) const;

  std::map<std::wstring, std::wstring> replacements_;
};
