// The registry preference store: a short-lived object over one key of the user's hive,
// holding the key's cross-process mutex for its whole life, with typed reads that fall back
// to built-in defaults on the main key.
//
// Make one as a local, read or write a few values, let it go: while it lives, every other
// store object for the same key path in another thread or process waits (up to 15 s).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/NamedMutex.h"
#include "platform/registry/Registry.h"

#define ZUV_KEY_MAIN L"Software\\Kestrova\\ZUV"
#define ZUV_KEY_PENDING ZUV_KEY_MAIN L"\\pending"
#define ZUV_KEY_SEARCH ZUV_KEY_MAIN L"\\search"
#define ZUV_KEY_SHARED ZUV_KEY_MAIN L"\\shared"
#define ZUV_KEY_HELPER ZUV_KEY_MAIN L"\\helper"

class CZUVPrefs {
 public:
  explicit CZUVPrefs(const std::wstring& path);
  ~CZUVPrefs();
  CZUVPrefs(const CZUVPrefs&) = delete;
  CZUVPrefs& operator=(const CZUVPrefs&) = delete;

  bool GetBool(const std::wstring& name, bool& value);
  bool GetInt(const std::wstring& name, uint32_t& value);
  bool GetQInt(const std::wstring& name, uint64_t& value);
  bool GetStr(const std::wstring& name, std::wstring& value);
  // A 64-bit and a 32-bit integer in one read of the store, each as GetQInt and GetInt would
  // read it; true when both were read. The update check asks for its two on every status.
  bool GetQIntAndInt(const std::wstring& qname, uint64_t& qvalue, const std::wstring& name, uint32_t& value);
  // Why the last read failed: ERROR_FILE_NOT_FOUND when the value does not exist (nor has a
  // default), else the registry's error; ERROR_SUCCESS after a read that succeeded.
  zuv::platform::ErrorCode LastReadError() const { return readError_; }

  bool SetBool(const std::wstring& name, bool value);
  bool SetInt(const std::wstring& name, uint32_t value);
  bool SetQInt(const std::wstring& name, uint64_t value);
  bool SetStr(const std::wstring& name, const std::wstring& value);

  bool Clear(const std::wstring& name);   // deletes the value
  bool Remove(const std::wstring& name);  // deletes the subkey with everything below it
  bool GetNext(std::wstring& name);       // the next subkey; false once past the last

  // The built-in default of a main-key value, whichever table holds its name.
  static bool GetDefault(const std::wstring& name, zuv::platform::RegValue& value);

  // The mutex that guards `path`, as every process of the user names it.
  static std::wstring MutexName(const std::wstring& path);

 private:
  void Lock();
  bool OpenMutex();  // opens the mutex of path_ by name; false (traced) without one
  bool UsesDefaults() const { return path_ == ZUV_KEY_MAIN; }
  // A typed read's outcome from the registry's answer: the value, its default when it is
  // missing from the main key, or the error kept in readError_.
  template <typename Table, typename T>
  bool Finish(const zuv::platform::RegRead& read, uint32_t type, const Table& defaults, T& value);

  // Guarded by mutex_ across processes; the object itself belongs to one thread.
  zuv::platform::RegKey key_;
  std::wstring path_;
  uint32_t index_ = 0;
  // The process keeps the handle open for later objects of the path (CZUVPrefsMutexes).
  std::shared_ptr<zuv::platform::NamedMutex> mutex_;
  bool locked_ = false;
  zuv::platform::ErrorCode readError_ = zuv::platform::ERROR_SUCCESS;
};
