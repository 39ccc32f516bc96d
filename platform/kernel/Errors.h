// System error codes of the platform layer.
//
// The module reports failures with the numeric error codes its traces carry ("... failed
// with %u"), so the platform keeps the codes of the original system for the cases the
// module distinguishes, a per-thread "last error" like the original's, and one function
// that maps errno onto them.
#pragma once

#include <cstdint>

namespace zuv::platform {

using ErrorCode = uint32_t;

inline constexpr ErrorCode ERROR_SUCCESS = 0;
inline constexpr ErrorCode ERROR_FILE_NOT_FOUND = 2;
inline constexpr ErrorCode ERROR_PATH_NOT_FOUND = 3;
inline constexpr ErrorCode ERROR_ACCESS_DENIED = 5;
inline constexpr ErrorCode ERROR_INVALID_HANDLE = 6;
inline constexpr ErrorCode ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ErrorCode ERROR_INVALID_DATA = 13;
inline constexpr ErrorCode ERROR_OUTOFMEMORY = 14;
inline constexpr ErrorCode ERROR_WRITE_FAULT = 29;
inline constexpr ErrorCode ERROR_READ_FAULT = 30;
inline constexpr ErrorCode ERROR_NOT_SUPPORTED = 50;
inline constexpr ErrorCode ERROR_INVALID_PARAMETER = 87;
inline constexpr ErrorCode ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr ErrorCode ERROR_INVALID_NAME = 123;
inline constexpr ErrorCode ERROR_MOD_NOT_FOUND = 126;
inline constexpr ErrorCode ERROR_PROC_NOT_FOUND = 127;
inline constexpr ErrorCode ERROR_ALREADY_EXISTS = 183;
inline constexpr ErrorCode ERROR_MORE_DATA = 234;
inline constexpr ErrorCode WAIT_TIMEOUT = 258;
inline constexpr ErrorCode ERROR_NO_MORE_ITEMS = 259;
inline constexpr ErrorCode ERROR_NOT_OWNER = 288;
inline constexpr ErrorCode ERROR_KEY_DELETED = 1018;
inline constexpr ErrorCode ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr ErrorCode ERROR_NO_TOKEN = 1008;
inline constexpr ErrorCode ERROR_BADDB = 1009;
inline constexpr ErrorCode ERROR_INVALID_FLAGS = 1004;
inline constexpr ErrorCode ERROR_TIMEOUT = 1460;

// The calling thread's last error, as the platform calls leave it.
ErrorCode GetLastError();
void SetLastError(ErrorCode code);

// The one place that turns an errno into an ErrorCode. When the environment variable
// ZUV_PLATFORM_LOG is set, every mapping is written to standard error with the call, the
// object it concerned and the source line, which is how a failing system call is found.
ErrorCode ErrorFromErrno(int err, const char* call, const char* object, int line);

#define ZUV_ERRNO(call, object) ::zuv::platform::ErrorFromErrno(errno, call, object, __LINE__)

}  // namespace zuv::platform
