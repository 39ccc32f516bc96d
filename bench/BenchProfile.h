// A profile folder of a benchmark's own, so that it never meets the user's cache or settings:
// ZUV_HOME names it while it lives, and it goes with what it holds when it ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zuvbench {

class BenchProfile {
 public:
  BenchProfile() {
    char dir[] = "/tmp/zuvbench.XXXXXX";
    if (!mkdtemp(dir)) return;
    path_ = dir;
    setenv("ZUV_HOME", dir, 1);
  }
  ~BenchProfile() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchProfile(const BenchProfile&) = delete;
  BenchProfile& operator=(const BenchProfile&) = delete;

  // False when the folder could not be made (nothing is set then).
  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zuvbench
