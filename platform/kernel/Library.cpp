/*
 * Wraps a dlopen handle with move-only ownership, closing it on destruction, on reassignment and
 * on reopen. IdnConverter is built on it: Load opens libidn and looks up one symbol. ToAscii turns
 * the name into a NUL-terminated array of 32-bit code points, calls that function, and copies the
 * returned byte string back into wide characters.
 */
#include "platform/kernel/Library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

Library::~Library() { Close(); }

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool Library::Open(const std::string& name) {
  Close();
  // RTLD_NOW resolves every symbol at open, so a library with unresolved symbols fails here rather
  // than at its first call. RTLD_LOCAL keeps its symbols out of lookups made for other libraries.
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* Library::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void Library::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

bool IdnConverter::Load() {
  // Cleared first, so a failed reload leaves the converter unavailable.
  toAscii_ = nullptr;
  if (!library_.Open("libidn.so.12")) return false;
  toAscii_ = reinterpret_cast<ToAsciiFn>(library_.Symbol("idna_to_ascii_4z"));
  return toAscii_ != nullptr;
}

bool IdnConverter::ToAscii(std::wstring_view name, std::wstring& ascii, uint32_t& error) const {
  ascii.clear();
  if (!toAscii_) {
    error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  std::vector<uint32_t> input(name.begin(), name.end());
  input.push_back(0);
  char* output = nullptr;
  int rc = toAscii_(input.data(), &output, 0);
  if (rc != 0 || output == nullptr) {
    // free does nothing when output is still null.
    std::free(output);
    error = ERROR_INVALID_NAME;
    return false;
  }
  // Each byte becomes one wchar_t of the same value; the cast through unsigned char keeps bytes
  // above 127 from turning negative.
  for (const char* p = output; *p; ++p) ascii += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  std::free(output);
  error = ERROR_SUCCESS;
  return true;
}

}  // namespace zuv::platform
