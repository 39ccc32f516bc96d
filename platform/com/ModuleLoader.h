// Loading a module file the way the system loader loads an in-process server: the file is
// mapped once, its exported
//   extern "C" bool DllMain(void* instance, uint32_t reason, void* reserved);
// (when it has one) is told of the process attach and may refuse it, and at process exit every
// module that accepted is told of the detach, the last attached first. Modules stay loaded for
// the process's life, so class objects and code they handed out stay valid.
#pragma once

#include <cstdint>
#include <string>

namespace zuv::com {

inline constexpr uint32_t DLL_PROCESS_DETACH = 0;
inline constexpr uint32_t DLL_PROCESS_ATTACH = 1;

using DllMainFn = bool (*)(void* instance, uint32_t reason, void* reserved);

// The module's handle (for dlsym), or null with `error` saying why: the file cannot be loaded,
// or its DllMain refused the attach (the file is then let go again). A module already loaded
// is answered at once, without a second attach.
void* LoadModule(const std::string& path, std::string& error);

}  // namespace zuv::com
