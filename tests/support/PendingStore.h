// What the profile holds of the ratings waiting for the service: the pending entries' names
// (sorted) and one value of an entry ("" when it has none).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "prefs/ZUVPrefs.h"

namespace zuvtest {

inline std::vector<std::wstring> PendingEntries() {
  std::vector<std::wstring> names;
  CZUVPrefs pending(ZUV_KEY_PENDING);
  std::wstring name;
  while (pending.GetNext(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::wstring PendingValue(const std::wstring& name, const wchar_t* value) {
  CZUVPrefs entry(std::wstring(ZUV_KEY_PENDING) + L"\\" + name);
  std::wstring text;
  entry.GetStr(value, text);
  return text;
}

}  // namespace zuvtest
