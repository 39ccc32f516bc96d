#!/usr/bin/env bash
# Every test: installs what is missing, builds and runs the suite, builds it again with the
# address and undefined-behaviour sanitizers (clang, which also builds the fuzz targets),
# runs the suite there, and runs each fuzz target briefly. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
export ZUV_TEST_ROOT=${ZUV_TEST_ROOT:-$(mktemp -d /tmp/zuv-test.XXXXXX)}

echo "== Sanitizer build (address, undefined) with fuzz targets"
CC=clang CXX=clang++ scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON \
  -DZUV_FUZZ=ON -DZUV_BENCH=OFF
echo "== Tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 | tail -n 3

echo "== Fuzz targets, a few seconds each"
for target in build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  mkdir -p "$ZUV_TEST_ROOT/$name"
  ZUV_HOME="$ZUV_TEST_ROOT/$name" "$target" -max_total_time=5 -print_final_stats=0 \
    "$ZUV_TEST_ROOT/$name" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")} 2>"$ZUV_TEST_ROOT/$name.log" \
    || { tail -n 40 "$ZUV_TEST_ROOT/$name.log"; echo "fuzz target $name failed"; exit 1; }
  echo "$name: ok"
done

echo "== Release build and the whole suite"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
