// The registry: per-user and per-machine hierarchies of keys with typed named values.
//
// Each hive is an SQLite database (write-ahead log) in the profile folder, so a writer
// killed in the middle of a write never leaves a broken hive and every process of the user
// sees the same keys. Key and value names compare without letter case; subkeys enumerate in
// name order. Results are the system's error codes (ERROR_SUCCESS on success).
//
// Handles are cheap: a key remembers its row, and the database connection is shared by all
// keys of one thread (connections are never shared between threads). Each connection also
// remembers the rows of the key paths it resolved, so creating a handle for a known path
// costs no statement; since another connection may have deleted that key meanwhile, such a
// handle checks its row in the first statement that uses it and, when the key is gone,
// finds (or makes) the key again as Create would have done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

enum class Hive { CurrentUser, LocalMachine };

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_QWORD = 11;

struct RegValue {
  uint32_t type = REG_NONE;
  uint64_t number = 0;               // REG_DWORD, REG_QWORD
  std::wstring text;                 // REG_SZ, REG_EXPAND_SZ
  std::vector<uint8_t> bytes;        // REG_BINARY
};

// One value of a combined read: its name, and what QueryValue would answer for it.
struct RegRead {
  std::wstring_view name;
  RegValue value;
  ErrorCode result = ERROR_SUCCESS;
};

class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() = default;

  // Opens `path` (backslash-separated, relative to the hive's root), creating the missing
  // keys on the way.
  ErrorCode Create(Hive hive, std::wstring_view path);
  // Opens `path`; ERROR_FILE_NOT_FOUND when it does not exist.
  ErrorCode Open(Hive hive, std::wstring_view path);
  void Close();
  bool IsOpen() const { return id_ != 0; }

  ErrorCode QueryValue(std::wstring_view name, RegValue& value) const;
  // Typed reads: ERROR_FILE_NOT_FOUND when missing, ERROR_INVALID_DATA for another type.
  ErrorCode QueryDWORD(std::wstring_view name, uint32_t& value) const;
  ErrorCode QueryQWORD(std::wstring_view name, uint64_t& value) const;
  // Accepts REG_SZ and REG_EXPAND_SZ (not expanded).
  ErrorCode QueryString(std::wstring_view name, std::wstring& value) const;
  // Two values read by one statement: one look at the hive instead of two, and both from the
  // same state of it.
  void QueryValues(RegRead& first, RegRead& second) const;

  ErrorCode SetValue(std::wstring_view name, const RegValue& value);
  ErrorCode SetDWORD(std::wstring_view name, uint32_t value);
  ErrorCode SetQWORD(std::wstring_view name, uint64_t value);
  ErrorCode SetString(std::wstring_view name, std::wstring_view value);

  ErrorCode DeleteValue(std::wstring_view name);
  // Deletes the subkey `name` with everything below it.
  ErrorCode RecurseDeleteKey(std::wstring_view name);

  // The subkey or value at `index` in name order; ERROR_NO_MORE_ITEMS past the end.
  ErrorCode EnumKey(uint32_t index, std::wstring& name) const;
  ErrorCode EnumValue(uint32_t index, std::wstring& name, RegValue& value) const;

 private:
  template <typename Attempt>
  ErrorCode Checked(ErrorCode nothing, Attempt attempt) const;
  bool FoundAgain() const;

  std::string file_;          // the hive's database
  mutable int64_t id_ = 0;    // row of this key; 0 when closed
  std::wstring path_;         // as given, to find the key again
  // False while the row comes from the connection's memory and no statement has seen it.
  mutable bool checked_ = true;
};

// The hive's database file (for tools and tests).
std::string HivePath(Hive hive);

}  // namespace zuv::platform
