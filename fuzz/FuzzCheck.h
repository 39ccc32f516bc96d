// How a fuzz target reports a broken invariant: what broke, then an abort the fuzzer records
// as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace zuvfuzz {

inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace zuvfuzz
