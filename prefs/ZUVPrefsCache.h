// CZUVPrefsCacheT<Lifetime>: a read-through cache in front of the preference store for
// settings read many times a second. Each value read is remembered with the time it was
// read and answered from memory for Lifetime milliseconds. A setting that has no value (nor
// a default) is remembered the same way, as a failed read: some are asked for on every
// navigation. Other failures (a value of another type, a registry error) are not remembered.
// Reads the main key only, with its built-in defaults; never writes.
//
// One instance per reading function, as a function-level static; several window threads
// may use one instance at once (mutex_ guards the map).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/ZUVFoundation.h"
#include "prefs/ZUVPrefs.h"

template <uint32_t Lifetime>
class CZUVPrefsCacheT {
 public:
  CZUVPrefsCacheT() { ZUV_TRACE(L"CZUVPrefsCache::CZUVPrefsCache()\n"); }
  ~CZUVPrefsCacheT() {
    try {
      ZUV_TRACE(L"CZUVPrefsCache::~CZUVPrefsCache()\n");
    }
    ZUV_CATCH_ALL_VOID(FullName(L"~CZUVPrefsCacheT").c_str())
  }
  CZUVPrefsCacheT(const CZUVPrefsCacheT&) = delete;
  CZUVPrefsCacheT& operator=(const CZUVPrefsCacheT&) = delete;

  bool GetBool(const std::wstring& name, bool& value) {
    try {
      ZUV_TRACE(L"CZUVPrefsCache::GetBool(\"%s\")\n", name);
      uint32_t number = 0;
      if (!Read(name, TypeBool, &number, nullptr)) return false;
      value = number != 0;
      return true;
    }
    ZUV_CATCH_ALL(FullName(L"GetBool").c_str(), false)
  }

  bool GetInt(const std::wstring& name, uint32_t& value) {
    try {
      ZUV_TRACE(L"CZUVPrefsCache::GetInt(\"%s\")\n", name);
      return Read(name, TypeInt, &value, nullptr);
    }
    ZUV_CATCH_ALL(FullName(L"GetInt").c_str(), false)
  }

  bool GetStr(const std::wstring& name, std::wstring& value) {
    try {
      ZUV_TRACE(L"CZUVPrefsCache::GetStr(\"%s\")\n", name);
      return Read(name, TypeStr, nullptr, &value);
    }
    ZUV_CATCH_ALL(FullName(L"GetStr").c_str(), false)
  }

 private:
  enum : int32_t { TypeBool = 0, TypeStr = 1, TypeInt = 2 };

  struct Entry {
    int32_t type;
    uint64_t time;    // ZUVGetTime just before the store was read
    uint32_t number;  // boolean (0/1) or integer
    std::wstring text;
    bool missing;     // the store had no value: the read fails
  };

  // Answers from the map when a fresh entry of this type is there, else reads the store
  // (without holding mutex_, so a slow registry never stalls the other threads' hits).
  bool Read(const std::wstring& name, int32_t type, uint32_t* number, std::wstring* text) {
    const uint64_t now = ZUVGetTime();
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(name);
      if (it != entries_.end() && it->second.type == type && now - it->second.time < Lifetime) {
        if (it->second.missing) return false;
        if (number) *number = it->second.number;
        if (text) *text = it->second.text;
        return true;
      }
    }
    Entry entry{type, now, 0, {}, false};
    bool found = ReadStore(name, entry);
    if (!found && !entry.missing) return false;
    if (found) {
      if (number) *number = entry.number;
      if (text) *text = entry.text;
    }
    std::lock_guard lock(mutex_);
    entries_[name] = std::move(entry);
    return found;
  }

  static bool ReadStore(const std::wstring& name, Entry& entry) {
    CZUVPrefs prefs(ZUV_KEY_MAIN);
    bool read;
    if (entry.type == TypeBool) {
      bool flag = false;
      read = prefs.GetBool(name, flag);
      entry.number = flag ? 1 : 0;
    } else if (entry.type == TypeInt) {
      read = prefs.GetInt(name, entry.number);
    } else {
      read = prefs.GetStr(name, entry.text);
    }
    entry.missing = !read && prefs.LastReadError() == zuv::platform::ERROR_FILE_NOT_FOUND;
    return read;
  }

  static std::wstring FullName(const wchar_t* operation) {
    return ZUVFormat(L"CZUVPrefsCacheT<%u>::%s", Lifetime, operation);
  }

  std::mutex mutex_;  // guards entries_
  std::unordered_map<std::wstring, Entry> entries_;
};
