// SharedSegment. Sections: the process's attachments (and what fork and exit do to them);
// one object by name (lock, trust, discard); the segment.
#include "platform/kernel/SharedSegment.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/kernel/Faults.h"
#include "platform/kernel/Process.h"

namespace zuv::platform {

// ---- The process's attachments ----------------------------------------------------------

struct SharedSegment::Attachment {
  std::string path;
  int fd = -1;
  int childFd = -1;  // the open file a child being forked takes over
  Attachment* prev = nullptr;
  Attachment* next = nullptr;
};

namespace {
using Attachment = SharedSegment::Attachment;

int FlockRetry(int fd, int op) {
  int rc;
  do {
    rc = flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool SameObject(int a, int b) {
  struct stat sa{}, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Plain data, so the list outlives every static destructor: segments held by static
// objects are still let go at exit.
pthread_mutex_t g_attachmentsLock = PTHREAD_MUTEX_INITIALIZER;  // guards g_attachments
Attachment* g_attachments = nullptr;

void Attach(Attachment* a) {
  pthread_mutex_lock(&g_attachmentsLock);
  a->next = g_attachments;
  if (g_attachments) g_attachments->prev = a;
  g_attachments = a;
  pthread_mutex_unlock(&g_attachmentsLock);
}

void Detach(Attachment* a) {
  pthread_mutex_lock(&g_attachmentsLock);
  if (a->prev) a->prev->next = a->next;
  if (a->next) a->next->prev = a->prev;
  if (g_attachments == a) g_attachments = a->next;
  pthread_mutex_unlock(&g_attachmentsLock);
}

// A forked child shares its parent's open files, and with them their locks: the parent
// alone would then count as the last user and discard the name under the child. Before the
// fork, each object is opened again and locked on a new open file, which the child then
// uses in place of the shared one; so the child holds its own lock from its first moment.
void PrepareFork() {
  pthread_mutex_lock(&g_attachmentsLock);
  for (Attachment* a = g_attachments; a != nullptr; a = a->next) {
    int fd = shm_open(a->path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd >= 0 && (!SameObject(fd, a->fd) || flock(fd, LOCK_SH | LOCK_NB) != 0)) {
      close(fd);
      fd = -1;
    }
    a->childFd = fd;
  }
}

void ForkedParent() {
  // The child's copy of the new open file keeps its lock.
  for (Attachment* a = g_attachments; a != nullptr; a = a->next) {
    if (a->childFd >= 0) close(std::exchange(a->childFd, -1));
  }
  pthread_mutex_unlock(&g_attachmentsLock);
}

void ForkedChild() {
  for (Attachment* a = g_attachments; a != nullptr; a = a->next) {
    if (a->childFd < 0) continue;
    dup3(a->childFd, a->fd, O_CLOEXEC);
    close(std::exchange(a->childFd, -1));
  }
  pthread_mutex_unlock(&g_attachmentsLock);
}

void UnlinkIfNamed(const std::string& path, int fd);

// At exit, after every static destructor: the segments this process was the last user of
// are discarded, and so is whatever killed processes of the user left. The mappings stay,
// for threads that still run; the locks go, so that nobody waits for this process to end.
__attribute__((destructor)) void LetGoAtExit() {
  pthread_mutex_lock(&g_attachmentsLock);
  for (Attachment* a = g_attachments; a != nullptr; a = a->next) {
    // A failed conversion drops the shared lock; it is taken back for the threads still
    // running.
    if (flock(a->fd, LOCK_EX | LOCK_NB) == 0) {
      UnlinkIfNamed(a->path, a->fd);
      flock(a->fd, LOCK_UN);
    } else {
      flock(a->fd, LOCK_SH | LOCK_NB);
    }
  }
  pthread_mutex_unlock(&g_attachmentsLock);
  DiscardOrphanedSegments();
}

// Registered when the library is loaded, before any other fork handler of this layer, so
// that a handler registered later (whose lock is taken before this one's) keeps the order.
__attribute__((constructor)) void RegisterForkHandlers() {
  pthread_atfork(PrepareFork, ForkedParent, ForkedChild);
}

// ---- One object by name ------------------------------------------------------------------

// Discards the name, but only while it still names the object of `fd`, which the caller
// holds exclusively: nobody else can then replace it in between.
void UnlinkIfNamed(const std::string& path, int fd) {
  int check = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (check < 0) return;
  if (SameObject(fd, check)) shm_unlink(path.c_str());
  close(check);
}

void DiscardIfOrphaned(const std::string& path) {
  int fd = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st{};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    UnlinkIfNamed(path, fd);
  }
  close(fd);
}

// Reserves the whole size now: a sparse object that the system cannot fill would kill the
// process with SIGBUS on first touch. Answers an errno value, 0 on success.
int Reserve(int fd, size_t size) {
  ErrorCode injected;
  if (FaultHit(FaultPoint::SharedMemoryReserve, injected)) return ENOSPC;
  int rc;
  do {
    rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (rc == EINTR);
  return rc;
}

ErrorCode ReserveError(int rc, const std::string& path) {
  if (rc == ENOSPC || rc == ENOMEM || rc == EFBIG) return ERROR_NOT_ENOUGH_MEMORY;
  return ErrorFromErrno(rc, "posix_fallocate", path.c_str(), __LINE__);
}
}  // namespace

bool SharedSegment::IsUsableBy(uid_t owner, mode_t mode, uid_t user) {
  return owner == user && (mode & (S_IRWXG | S_IRWXO)) == 0;
}

void DiscardOrphanedSegments() {
  // Names are "/zuv.<uid>....", files of the same name without the slash under /dev/shm.
  const std::string prefix = KernelObjectUserPrefix().substr(1);
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
      DiscardIfOrphaned("/" + std::string(entry->d_name));
    }
  }
  closedir(dir);
}

// ---- The segment ----------------------------------------------------------------------

SharedSegment::~SharedSegment() { Close(); }

SharedSegment::SharedSegment(SharedSegment&& other) noexcept { *this = std::move(other); }

SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
  if (this != &other) {
    Close();
    attachment_ = std::exchange(other.attachment_, nullptr);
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
  // The first open of a process clears what killed processes left.
  static std::once_flag swept;
  std::call_once(swept, DiscardOrphanedSegments);
  // A segment unlinked by its last user between our open and our lock is retried; the loop
  // ends because an unlink needs that user to be alone.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = ZUV_ERRNO("shm_open", path.c_str());
      return false;
    }
    // Looked at before locking: someone else's object could hold its lock for ever.
    struct stat st{};
    if (fstat(fd, &st) != 0) {
      error = ZUV_ERRNO("fstat", path.c_str());
      close(fd);
      return false;
    }
    if (!IsUsableBy(st.st_uid, st.st_mode, geteuid())) {
      error = ERROR_ACCESS_DENIED;
      close(fd);
      return false;
    }
    bool alone = FlockRetry(fd, LOCK_EX | LOCK_NB) == 0;
    if ((!alone && FlockRetry(fd, LOCK_SH) != 0) || fstat(fd, &st) != 0) {
      error = ZUV_ERRNO("flock", path.c_str());
      close(fd);
      return false;
    }
    if (st.st_nlink == 0) {  // discarded while we waited
      close(fd);
      continue;
    }
    if (alone) {
      // Whatever a dead user left is cut back to nothing; the reserved memory is zeros.
      if (ftruncate(fd, 0) != 0) {
        error = ZUV_ERRNO("ftruncate", path.c_str());
        close(fd);
        return false;
      }
      if (int rc = Reserve(fd, size); rc != 0) {
        error = ReserveError(rc, path);
        UnlinkIfNamed(path, fd);
        close(fd);
        return false;
      }
    } else if (static_cast<size_t>(st.st_size) < size) {
      error = ERROR_INVALID_DATA;
      close(fd);
      return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
      error = ZUV_ERRNO("mmap", path.c_str());
      if (alone) UnlinkIfNamed(path, fd);
      close(fd);
      return false;
    }
    if (alone) {
      if (format) format(data);
      // Others may attach from here on: they wait for this lock before they look.
      if (FlockRetry(fd, LOCK_SH) != 0) {
        error = ZUV_ERRNO("flock", path.c_str());
        munmap(data, size);
        close(fd);
        return false;
      }
    }
    attachment_ = new (std::nothrow) Attachment{path, fd};
    if (attachment_ == nullptr) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      munmap(data, size);
      close(fd);
      return false;
    }
    Attach(attachment_);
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
  if (attachment_ == nullptr) return;
  Detach(attachment_);
  munmap(data_, size_);
  // Last user: discard the name. A failed try gives up our shared lock, which goes anyway.
  if (FlockRetry(attachment_->fd, LOCK_EX | LOCK_NB) == 0) {
    UnlinkIfNamed(attachment_->path, attachment_->fd);
  }
  close(attachment_->fd);
  delete std::exchange(attachment_, nullptr);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace zuv::platform
