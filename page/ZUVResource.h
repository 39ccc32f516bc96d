// CZUVResource: one "FILES" resource of the module (a page, style sheet, script or picture),
// found by name and mapped for reading. The bytes are the module's own read-only image: they
// are never copied, and stay valid until the object is closed or gone.
//
// One object belongs to one thread; objects over the same resource share nothing writable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/resources/Resources.h"

class CZUVResource {
 public:
  // Over the module's own resources.
  CZUVResource();
  // Over another table, which must outlive the object.
  explicit CZUVResource(const zuv::platform::ResourceTable& table);
  ~CZUVResource();
  CZUVResource(const CZUVResource&) = delete;
  CZUVResource& operator=(const CZUVResource&) = delete;

  // Closes whatever is open, then maps the resource `name` (letter case ignored) with the
  // position at its start; false, and nothing open, when there is none.
  bool Open(const std::wstring& name);
  // Forgets the mapping; every field is zero again.
  void Close();

  bool IsOpen() const { return handle_ != nullptr; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Bytes already delivered by Read.
  size_t Position() const { return position_; }
  // Copies at most `count` bytes from the position on into `buffer` and advances the
  // position past them; answers how many were copied (0 at the end or when nothing is open).
  size_t Read(void* buffer, size_t count);

 private:
  const zuv::platform::ResourceTable& table_;
  // In this order, all zero while nothing is open.
  const zuv::platform::FileResource* handle_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t position_ = 0;
  size_t size_ = 0;
};
