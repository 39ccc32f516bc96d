// The host's test module (tests/host/module/): registered by its own DllRegisterServer, as
// `zuvhost --register` does it, and opened by the test as well, to read what it counted.
#pragma once

#include <dlfcn.h>

#include <string>

#include "host/AddOns.h"

namespace zuvtest {

class HostTestModule {
 public:
  HostTestModule() = default;
  HostTestModule(const HostTestModule&) = delete;
  HostTestModule& operator=(const HostTestModule&) = delete;
  ~HostTestModule() {
    if (handle_) dlclose(handle_);
  }

  // Registers and opens the module and resets its counters; false with the reason otherwise.
  bool Load(std::string& why) {
    if (!zuv::host::RegisterModule(ZUV_HOST_TEST_MODULE_PATH, false, why)) return false;
    handle_ = dlopen(ZUV_HOST_TEST_MODULE_PATH, RTLD_NOW);
    count_ = Function<int (*)(const char*)>("ZuvHostTestCount");
    auto reset = Function<void (*)()>("ZuvHostTestResetCounts");
    if (!count_ || !reset) {
      why = "the test module does not open with its counters";
      return false;
    }
    reset();
    return true;
  }
  // One of the module's exported functions, or null.
  template <class F>
  F Function(const char* name) const {
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }
  // How often the module counted `what` since it was loaded.
  int Count(const char* what) const { return count_(what); }

 private:
  void* handle_ = nullptr;
  int (*count_)(const char*) = nullptr;
};

}  // namespace zuvtest
