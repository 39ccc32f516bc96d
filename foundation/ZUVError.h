// Error reports: the one call every catch-all and every assertion ends in.
//
// A report goes to the trace and, once the service client is in the process, to the
// service; each failing place is reported once among the last ten places reported.
//
// Method bodies that may meet unexpected exceptions are wrapped like this:
//
//   bool CZUVPrefs::GetStr(...) {
//     try {
//       ...
//     }
//     ZUV_CATCH_ALL(L"CZUVPrefs::GetStr", false)
//   }
#pragma once

#include <string>

class CZUVError {
 public:
  // `expression` is "0" from a catch-all or the failed condition of an assertion;
  // `function` is "Class::Method"; `file` the source path as the build names it.
  static void ReportError(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                          int line);

  // Sends a report to the service; installed by the service client. Until then reports
  // only reach the trace.
  using Sender = void (*)(const std::wstring& function, int fileCode, int line);
  static void SetSender(Sender sender);

  // The sum of the UTF-16 code units of `file`, which stands for the file in reports.
  static int FileCode(const wchar_t* file);

  // Holds back this thread's reports while it holds a lock under which no report may be
  // made (sending one may wait for settings); they are made when the last hold is let go.
  // Holds nest; every HoldReports is matched by one ReleaseReports.
  static void HoldReports();
  static void ReleaseReports();

  // Forgets every reported place (a new process starts with an empty ring).
  static void ResetForTesting();
};

#define ZUV_WFILE L"" __FILE__

#define ZUV_CATCH_ALL(function, failValue)                         \
  catch (...) {                                                    \
    CZUVError::ReportError(L"0", function, ZUV_WFILE, __LINE__);   \
    return failValue;                                              \
  }

#define ZUV_CATCH_ALL_VOID(function)                               \
  catch (...) {                                                    \
    CZUVError::ReportError(L"0", function, ZUV_WFILE, __LINE__);   \
    return;                                                        \
  }

// Reports `condition`'s text when it does not hold; evaluates it once, in every build.
#define ZUV_ASSERT(condition, function)                                           \
  do {                                                                            \
    if (!(condition)) CZUVError::ReportError(L"" #condition, function, ZUV_WFILE, __LINE__); \
  } while (0)
