// The loader: one table of attached modules for the process, guarded like the system's loader
// lock (recursive, as a DllMain may load another module), and one exit handler that detaches
// them in reverse order.
#include "platform/com/ModuleLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace zuv::com {

namespace {

struct Attached {
  void* handle;
  DllMainFn main;  // null: the module has no DllMain
};

// Never destroyed: the exit handler runs after other static objects may be gone.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}
// Guarded by LoaderLock(); in attach order.
std::vector<Attached>& AttachedModules() {
  static auto* modules = new std::vector<Attached>;
  return *modules;
}

void DetachAll() {
  std::lock_guard lock(LoaderLock());
  std::vector<Attached>& modules = AttachedModules();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    if (it->main) it->main(it->handle, DLL_PROCESS_DETACH, nullptr);
  }
  modules.clear();
}

}  // namespace

void* LoadModule(const std::string& path, std::string& error) {
  std::lock_guard lock(LoaderLock());
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  std::vector<Attached>& modules = AttachedModules();
  for (const Attached& module : modules) {
    // dlopen answers the same handle for a file already loaded; keep one reference.
    if (module.handle == handle) {
      dlclose(handle);
      return handle;
    }
  }
  auto main = reinterpret_cast<DllMainFn>(dlsym(handle, "DllMain"));
  if (main && !main(handle, DLL_PROCESS_ATTACH, nullptr)) {
    dlclose(handle);
    error = path + " refused to load (DllMain answered false)";
    return nullptr;
  }
  static bool exitHandler = std::atexit(DetachAll) == 0;
  (void)exitHandler;
  modules.push_back(Attached{handle, main});
  return handle;
}

}  // namespace zuv::com
