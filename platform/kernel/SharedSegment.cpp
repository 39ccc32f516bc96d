#include "platform/kernel/SharedSegment.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/kernel/Faults.h"

namespace zuv::platform {

namespace {
int FlockRetry(int fd, int op) {
  int rc;
  do {
    rc = flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}
}  // namespace

SharedSegment::~SharedSegment() { Close(); }

SharedSegment::SharedSegment(SharedSegment&& other) noexcept { *this = std::move(other); }

SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    owner_ = std::exchange(other.owner_, 0);
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool SharedSegment::Open(const std::string& path, size_t size,
                         const std::function<void(void*)>& format, bool& existed,
                         ErrorCode& error) {
  Close();
  existed = false;
  if (FaultHit(FaultPoint::SharedMemoryOpen, error)) return false;
  // A segment unlinked by its last user between our open and our lock is retried; the loop
  // ends because an unlink needs that user to be alone.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = ZUV_ERRNO("shm_open", path.c_str());
      return false;
    }
    bool alone = FlockRetry(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone && FlockRetry(fd, LOCK_SH) != 0) {
      error = ZUV_ERRNO("flock", path.c_str());
      close(fd);
      return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0) {
      error = ZUV_ERRNO("fstat", path.c_str());
      close(fd);
      return false;
    }
    if (st.st_nlink == 0) {  // discarded while we waited
      close(fd);
      continue;
    }
    // Whatever a dead or foreign user left is cut back to nothing and grown to our size, so
    // the mapping never reaches past the end of the object.
    if (alone && static_cast<size_t>(st.st_size) != size &&
        (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      error = ZUV_ERRNO("ftruncate", path.c_str());
      close(fd);
      return false;
    }
    if (!alone && static_cast<size_t>(st.st_size) < size) {
      error = ERROR_INVALID_DATA;
      close(fd);
      return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      error = ZUV_ERRNO("mmap", path.c_str());
      close(fd);
      return false;
    }
    if (alone) {
      std::memset(data, 0, size);
      if (format) format(data);
      // Others may attach from here on: they wait for this lock before they look.
      if (FlockRetry(fd, LOCK_SH) != 0) {
        error = ZUV_ERRNO("flock", path.c_str());
        munmap(data, size);
        close(fd);
        return false;
      }
    }
    path_ = path;
    owner_ = getpid();
    fd_ = fd;
    data_ = data;
    size_ = size;
    existed = !alone;
    error = ERROR_SUCCESS;
    return true;
  }
  error = ERROR_TIMEOUT;
  return false;
}

void SharedSegment::Close() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) {
    // A forked child shares the parent's open file and so its lock: converting that lock
    // would drop the parent's hold on the segment. Only the opener discards.
    if (owner_ == getpid() && FlockRetry(fd_, LOCK_EX | LOCK_NB) == 0) {
      // Last user: discard the name, but only if it still names our segment.
      int check = shm_open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
      struct stat mine{}, named{};
      if (check >= 0 && fstat(fd_, &mine) == 0 && fstat(check, &named) == 0 &&
          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
        shm_unlink(path_.c_str());
      }
      if (check >= 0) close(check);
    }
    close(fd_);
  }
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  owner_ = 0;
  path_.clear();
}

}  // namespace zuv::platform
