/*
 * Keeps a last error for each thread and turns errno values into the fixed ErrorCode set. Map
 * folds several errnos onto one code and sends unlisted ones to ERROR_INVALID_PARAMETER.
 * ErrorFromErrno can log the mapping, then stores the result as the thread's last error.
 */
#include "platform/kernel/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zuv::platform {

namespace {
// Each thread starts at ERROR_SUCCESS and sees only the codes set on that thread.
thread_local ErrorCode t_lastError = ERROR_SUCCESS;

ErrorCode Map(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    // A full device and an I/O error both report as a write fault.
    case EIO: return ERROR_WRITE_FAULT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_PARAMETER;
  }
}
}  // namespace

ErrorCode GetLastError() { return t_lastError; }
void SetLastError(ErrorCode code) { t_lastError = code; }

ErrorCode ErrorFromErrno(int err, const char* call, const char* object, int line) {
  ErrorCode code = Map(err);
  // Read once per process, on the first call; setting or clearing the variable after that changes
  // nothing.
  static const bool log = std::getenv("ZUV_PLATFORM_LOG") != nullptr;
  if (log) {
    std::fprintf(stderr, "zuvplatform: %s(%s) failed at line %d: %s -> %u\n", call,
                 object ? object : "", line, std::strerror(err), code);
  }
  // Stored as well as returned, so callers may report the failure either way.
  t_lastError = code;
  return code;
}

}  // namespace zuv::platform
