// A module with a DllMain, for the loader tests: it appends "attach NAME" or "detach NAME" to
// the file named by $ZUV_TEST_ATTACH_LOG, and refuses the attach when $ZUV_TEST_REFUSE is its
// name. Built twice, as "a" and "b".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) bool DllMain(void*, uint32_t reason, void*) {
  const char* refuse = std::getenv("ZUV_TEST_REFUSE");
  bool refused = reason == 1 && refuse && std::strcmp(refuse, ZUV_ATTACH_MODULE_NAME) == 0;
  if (const char* log = std::getenv("ZUV_TEST_ATTACH_LOG")) {
    if (FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s %s%s\n", reason == 1 ? "attach" : reason == 0 ? "detach" : "other",
                   ZUV_ATTACH_MODULE_NAME, refused ? " refused" : "");
      std::fclose(file);
    }
  }
  return !refused;
}
