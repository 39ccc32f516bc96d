// The named mutexes of the key paths this process's preference objects used, kept open for
// the next object of the same path. Opening a mutex by name costs its name (with the user's
// SID), the kernel object's path and a look-up in the platform's table of mappings, and a
// single navigation opens the store several times; waiting for the mutex still happens for
// every object, so what other processes see does not change.
//
// Handles are shared by the threads of the process (a NamedMutex is owned per thread, and a
// second thread waits on the same handle as it would on its own). An entry answers only for
// the profile folder it was opened in and only in the process that opened it: after a fork,
// or once $ZUV_HOME names another folder, the name is opened again.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/NamedMutex.h"

class CZUVPrefsMutexes {
 public:
  // The kept mutex of `path`, or none.
  static std::shared_ptr<zuv::platform::NamedMutex> Find(const std::wstring& path);
  // Keeps `mutex`, just opened for `path`, for later objects (unless too many are in use).
  static void Keep(const std::wstring& path, std::shared_ptr<zuv::platform::NamedMutex> mutex);
};
