// The diagnostic trace: when the string setting "trace" names a path prefix, each process
// appends UTF-8 lines "time: thread: message" to "<prefix>.<time>.txt". The switch is decided
// once per process; a silent process pays one flag test per trace point.
//
// Trace points use ZUV_TRACE with a printf format, so nothing is formatted when tracing is
// off:   ZUV_TRACE(L"CZUVPrefs::GetStr(\"%s\")\n", name);
#pragma once

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <string>
#include <string_view>

bool ZUVIsTracing();
void ZUVTrace(const wchar_t* message);
inline void ZUVTrace(const std::wstring& message) { ZUVTrace(message.c_str()); }

// printf-style formatting of a trace message ("%s" takes wide strings, length modifiers
// are accepted and ignored). A format that does not fit its arguments yields the format
// itself, never an exception.
template <typename... Args>
std::wstring ZUVFormat(const wchar_t* format, const Args&... args) {
  try {
    return fmt::sprintf(std::wstring_view(format), args...);
  } catch (...) {
    return format;
  }
}

#define ZUV_TRACE(...)                          \
  do {                                          \
    if (ZUVIsTracing()) ZUVTrace(ZUVFormat(__VA_ARGS__)); \
  } while (0)

// For tests: forgets the decision so the next ZUVIsTracing decides again, as a new process
// would.
void ZUVResetTraceForTesting();
