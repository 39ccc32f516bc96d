// The registrar: replacements, then registration and unregistration, key by key from the top.
#include "browser/ZUVRegistrar.h"

#include "foundation/ZUVFoundation.h"

namespace zp = zuv::platform;

namespace {

HRESULT FromError(zp::ErrorCode error) { return HRESULT_FROM_WIN32(error); }

std::wstring Join(const std::wstring& parent, const std::wstring& name) {
  // An empty parent means the key sits at the top of the hive, with no leading backslash.
  return parent.empty() ? name : parent + L"\\" + name;
}

bool KeyIsEmpty(const zp::RegKey& key) {
  std::wstring name;
  zp::RegValue value;
  // Asking for entry 0 of the subkeys and of the values tells whether anything at all is left in
  // the key.
  return key.EnumKey(0, name) == zp::ERROR_NO_MORE_ITEMS && key.EnumValue(0, name, value) == zp::ERROR_NO_MORE_ITEMS;
}

// Deletes `name` below `parent` with everything in it; a key that is not there is no failure.
HRESULT DeleteTree(zp::Hive hive, const std::wstring& parent, const std::wstring& name) {
  zp::RegKey key;
  zp::ErrorCode error = key.Open(hive, parent);
  // A missing parent means the key cannot exist either.
  if (error == zp::ERROR_FILE_NOT_FOUND) return S_OK;
  if (error != zp::ERROR_SUCCESS) return FromError(error);
  error = key.RecurseDeleteKey(name);
  return error == zp::ERROR_SUCCESS || error == zp::ERROR_FILE_NOT_FOUND ? S_OK : FromError(error);
}

}  // namespace

void CZUVRegistrar::AddReplacement(const std::wstring& name, const std::wstring& value) {
  // The last value given for a name wins.
  replacements_[name] = value;
}

bool CZUVRegistrar::Expand(const std::wstring& text, std::wstring& expanded) const {
  expanded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') {
      expanded += text[i];
      continue;
    }
    // Looks for the closing percent sign. An open one, as in "50%", makes the whole text fail.
    size_t end = text.find(L'%', i + 1);
    if (end == std::wstring::npos) return false;
    std::wstring name = text.substr(i + 1, end - i - 1);
    // "%%" has an empty name and stands for one percent sign.
    if (name.empty()) {
      expanded += L'%';
    } else {
      auto it = replacements_.find(name);
      if (it == replacements_.end()) return false;
      expanded += it->second;
    }
    // Jumps to the closing percent; the loop's increment then steps past it.
    i = end;
  }
  return true;
}

// Every root lands in the local machine hive. BasePath alone separates ClassesRoot, under
// "Software\Classes", from LocalMachine, at the top of the hive.
zp::Hive CZUVRegistrar::HiveOf(ZUVRegRoot) { return zp::Hive::LocalMachine; }

std::wstring CZUVRegistrar::BasePath(ZUVRegRoot root) {
  return root == ZUVRegRoot::ClassesRoot ? L"Software\\Classes" : L"";
}

HRESULT CZUVRegistrar::Register(const ZUVRegScript& script) const {
  for (const ZUVRegKey& key : script.keys) {
    HRESULT hr = RegisterKey(HiveOf(script.root), BasePath(script.root), key);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZUVRegistrar::Unregister(const ZUVRegScript& script) const {
  for (const ZUVRegKey& key : script.keys) {
    HRESULT hr = UnregisterKey(HiveOf(script.root), BasePath(script.root), key);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZUVRegistrar::RegisterKey(zp::Hive hive, const std::wstring& parent, const ZUVRegKey& key) const {
  std::wstring name;
  // An empty expanded name is refused, since joining it would address the parent key itself.
  if (!Expand(key.name, name) || name.empty()) return E_INVALIDARG;
  if (key.removal == ZUVRegRemoval::ForceRemove) {
    // ForceRemove wipes whatever was there, so the key ends up holding only what the script
    // writes.
    HRESULT hr = DeleteTree(hive, parent, name);
    if (FAILED(hr)) return hr;
  }
  std::wstring path = Join(parent, name);
  zp::RegKey handle;
  zp::ErrorCode error = handle.Create(hive, path);
  if (error != zp::ERROR_SUCCESS) return FromError(error);
  for (const ZUVRegValue& value : key.values) {
    std::wstring valueName, text;
    if (!Expand(value.name, valueName) || !Expand(value.text, text)) return E_INVALIDARG;
    error = value.dword ? handle.SetDWORD(valueName, value.number) : handle.SetString(valueName, text);
    if (error != zp::ERROR_SUCCESS) return FromError(error);
  }
  for (const ZUVRegKey& subkey : key.subkeys) {
    // Subkeys are written in script order, below the path just created.
    HRESULT hr = RegisterKey(hive, path, subkey);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZUVRegistrar::UnregisterKey(zp::Hive hive, const std::wstring& parent, const ZUVRegKey& key) const {
  std::wstring name;
  if (!Expand(key.name, name) || name.empty()) return E_INVALIDARG;
  // A ForceRemove key goes whole, so its values and subkeys need no separate visit.
  if (key.removal == ZUVRegRemoval::ForceRemove) return DeleteTree(hive, parent, name);
  std::wstring path = Join(parent, name);
  zp::RegKey handle;
  zp::ErrorCode error = handle.Open(hive, path);
  // A key that is already gone counts as unregistered.
  if (error == zp::ERROR_FILE_NOT_FOUND) return S_OK;
  if (error != zp::ERROR_SUCCESS) return FromError(error);
  // Subkeys go first, so the emptiness check below sees them already removed.
  for (const ZUVRegKey& subkey : key.subkeys) {
    HRESULT hr = UnregisterKey(hive, path, subkey);
    if (FAILED(hr)) return hr;
  }
  for (const ZUVRegValue& value : key.values) {
    std::wstring valueName;
    if (!Expand(value.name, valueName)) return E_INVALIDARG;
    error = handle.DeleteValue(valueName);
    // A value that is already gone is no failure.
    if (error != zp::ERROR_SUCCESS && error != zp::ERROR_FILE_NOT_FOUND) return FromError(error);
  }
  // Only a Normal key that ends up empty is deleted. Other keys, or values in it that the script
  // does not name, keep it in place.
  if (key.removal == ZUVRegRemoval::NoRemove || !KeyIsEmpty(handle)) return S_OK;
  return DeleteTree(hive, parent, name);
}
