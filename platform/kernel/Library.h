// Run-time lookup of optional functions in shared libraries that may be missing.
#pragma once

#include <string>

namespace zuv::platform {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Open(const std::string& name);  // false when the library cannot be loaded
  void* Symbol(const char* name) const;  // nullptr when missing
  bool IsOpen() const { return handle_ != nullptr; }
  void Close();

 private:
  void* handle_ = nullptr;
};

// The IDNA2003 ToASCII converter (no flags: unassigned code points refused, no STD3 rules),
// the system's optional "IdnToAscii". Loaded from GNU libidn at run time; when that library
// is absent the converter stays unavailable and callers take their ASCII-only path.
class IdnConverter {
 public:
  bool Load();
  bool IsAvailable() const { return toAscii_ != nullptr; }
  // Converts a whole domain name. Fails with ERROR_INVALID_NAME for input IDNA refuses.
  bool ToAscii(std::wstring_view name, std::wstring& ascii, uint32_t& error) const;

 private:
  using ToAsciiFn = int (*)(const uint32_t* input, char** output, int flags);
  Library library_;
  ToAsciiFn toAscii_ = nullptr;
};

}  // namespace zuv::platform
