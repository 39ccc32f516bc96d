// Named shared memory: a POSIX shared-memory object that every user of the name maps.
//
// Lifetime follows the original system's named sections: the segment exists while someone
// has it open and is discarded when its last user lets go. Every user holds a shared flock
// on its own open file of the object; whoever gets the exclusive lock is alone, so it
// (re)formats the segment on open and unlinks it on close. A forked child takes a lock of
// its own on the segments it inherits, so it keeps them alive until it lets go too.
//
// Users that never let go are covered as well: a process that ends normally discards the
// segments it was the last user of, and objects whose users were all killed are discarded
// by the next process of the user that opens a segment or ends (DiscardOrphanedSegments).
//
// Only an object that the current user owns and nobody else may open is used: the names
// are predictable, so anyone else's object of the same name is refused as access denied.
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
  // `existed` tells whether someone had. Fails with ERROR_ACCESS_DENIED for an object of
  // another user or one that others may open, ERROR_INVALID_DATA when the open segment is
  // smaller than `size`, ERROR_NOT_ENOUGH_MEMORY when the system cannot hold a new one.
  bool Open(const std::string& path, size_t size, const std::function<void(void*)>& format,
            bool& existed, ErrorCode& error);
  void Close();

  bool IsOpen() const { return data_ != nullptr; }
  void* data() const { return data_; }
  size_t size() const { return size_; }

  // Whether an existing object of owner `owner` and mode `mode` may be used by `user`.
  static bool IsUsableBy(uid_t owner, mode_t mode, uid_t user);

  struct Attachment;  // the process's record of an open segment

 private:
  Attachment* attachment_ = nullptr;
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Discards every object of the current user that nobody has open: what killed users and
// users that ended without letting go left behind. Safe at any time: a user holds its lock
// from before it looks at an object until it lets go, so no object in use is touched.
void DiscardOrphanedSegments();

}  // namespace zuv::platform
