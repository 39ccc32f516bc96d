// The module loader: DllMain told of the attach once per module, a refusal undoing the load,
// modules without DllMain, and the detaches at process exit in reverse order. Each case runs in
// a child process, as the loader's table and its exit handler belong to the process.
#include "platform/com/ModuleLoader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/Child.h"
#include "tests/support/Profile.h"

namespace {

class ModuleLoaderTest : public zuvtest::ProfileTest {
 protected:
  std::string LogPath() const { return profile_.dir() + "/attach.log"; }
  // Runs `body` in a child that logs its modules' DllMain calls and leaves through exit().
  int RunChild(const std::function<int()>& body, const char* refuse = nullptr) {
    std::string log = LogPath();
    zuvtest::Child child([&] {
      setenv("ZUV_TEST_ATTACH_LOG", log.c_str(), 1);
      if (refuse) setenv("ZUV_TEST_REFUSE", refuse, 1);
      int code = body();
      std::exit(code);
      return code;
    });
    return child.Wait();
  }
};

TEST_F(ModuleLoaderTest, ModulesAttachOnceAndDetachInReverseOrderAtExit) {
  int status = RunChild([] {
    std::string error;
    void* a = zuv::com::LoadModule(ZUV_ATTACH_MODULE_A_PATH, error);
    void* b = zuv::com::LoadModule(ZUV_ATTACH_MODULE_B_PATH, error);
    void* again = zuv::com::LoadModule(ZUV_ATTACH_MODULE_A_PATH, error);
    return a && b && again == a ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zuvtest::ReadFile(LogPath()), "attach a\nattach b\ndetach b\ndetach a\n");
}

TEST_F(ModuleLoaderTest, RefusedAttachFailsTheLoadAndIsNeverDetached) {
  int status = RunChild(
      [] {
        std::string error;
        if (zuv::com::LoadModule(ZUV_ATTACH_MODULE_A_PATH, error)) return 1;
        if (error.find("refused") == std::string::npos) return 2;
        // Let go: the module's code is no longer mapped.
        if (dlopen(ZUV_ATTACH_MODULE_A_PATH, RTLD_NOW | RTLD_NOLOAD)) return 3;
        // A second try asks the module again.
        if (zuv::com::LoadModule(ZUV_ATTACH_MODULE_A_PATH, error)) return 4;
        return zuv::com::LoadModule(ZUV_ATTACH_MODULE_B_PATH, error) ? 0 : 5;
      },
      "a");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zuvtest::ReadFile(LogPath()), "attach a refused\nattach a refused\nattach b\ndetach b\n");
}

TEST_F(ModuleLoaderTest, ModulesWithoutDllMainLoadAndMissingFilesSayWhy) {
  std::string error;
  EXPECT_NE(zuv::com::LoadModule(ZUV_TEST_MODULE_PATH, error), nullptr) << error;
  EXPECT_EQ(zuv::com::LoadModule("/nonexistent/libnothing.so", error), nullptr);
  EXPECT_EQ(error.rfind("cannot load /nonexistent/libnothing.so: ", 0), 0u) << error;
}

}  // namespace
