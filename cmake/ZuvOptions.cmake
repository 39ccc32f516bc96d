# Compiler settings shared by every target. Warnings are errors everywhere.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# Source paths as the build names them ("./cache/ZUVTarget.cpp"): error reports sum the
# characters of this path into a file code, so it must not depend on the checkout folder.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=./")

if(ZUV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZUV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZUV_FUZZ needs clang (libFuzzer)")
  endif()
  # Everything is instrumented for coverage; only the fuzz executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Shared libraries must resolve every symbol at link time, except under the sanitizers, whose
# runtime only the executables carry.
if(ZUV_SANITIZE OR ZUV_FUZZ)
  set(ZUV_NO_UNDEFINED "")
else()
  set(ZUV_NO_UNDEFINED "-Wl,--no-undefined")
endif()
