// Named shared memory: a POSIX shared-memory object that every user of the name maps.
//
// Lifetime follows the original system's named sections: the segment exists while someone
// has it open and is discarded when its last user lets go. Every user holds a shared flock
// on the object; whoever gets the exclusive lock is alone, so it (re)formats the segment on
// open and unlinks it on close. A segment whose last user was killed is therefore
// formatted again by the next one to open it. A child forked from a user inherits the
// mapping and the lock with it, and keeps the segment alive until it lets go too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/kernel/Errors.h"

namespace zuv::platform {

class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(SharedSegment&& other) noexcept;
  SharedSegment& operator=(SharedSegment&& other) noexcept;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // Opens or creates the object `path` (a KernelObjectPath) of `size` bytes and maps it
  // read-write. `format` runs on the zero-filled memory when no one else has the segment open;
  // `existed` tells whether someone had. Fails with ERROR_ACCESS_DENIED for another user's
  // object, ERROR_INVALID_DATA when the open segment is smaller than `size`.
  bool Open(const std::string& path, size_t size, const std::function<void(void*)>& format,
            bool& existed, ErrorCode& error);
  void Close();

  bool IsOpen() const { return data_ != nullptr; }
  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::string path_;
  pid_t owner_ = 0;  // the process that opened it; a forked child never discards it
  int fd_ = -1;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zuv::platform
