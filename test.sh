#!/usr/bin/env bash
# Every test: installs what is missing; builds with the address and undefined-behaviour
# sanitizers (clang, which also builds the fuzz targets) and runs the suite there; runs each
# fuzz target briefly; then builds normally and runs the whole suite, whose summary ends the
# output. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/install-page-tests.sh
jobs=$(nproc)
export ZUV_TEST_ROOT=${ZUV_TEST_ROOT:-$(mktemp -d /tmp/zuv-test.XXXXXX)}
mkdir -p "$ZUV_TEST_ROOT"
fuzz_seconds=${ZUV_FUZZ_SECONDS:-5}

# Runs the suite of a build quietly: the summary on success, the failures otherwise.
quiet_ctest() {
  local log="$ZUV_TEST_ROOT/ctest-$(basename "$1").log"
  if ctest --test-dir "$1" --output-on-failure -j"$jobs" --timeout 300 >"$log" 2>&1; then
    tail -n 3 "$log"
  else
    grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log"
    return 1
  fi
}

echo "== Sanitizer build (address, undefined) with the fuzz targets"
CC=clang CXX=clang++ scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON \
  -DZUV_FUZZ=ON -DZUV_BENCH=OFF
echo "== The suite under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 quiet_ctest build-asan

echo "== Fuzz targets, ${fuzz_seconds} s each"
for target in build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$ZUV_TEST_ROOT/$name"
  mkdir -p "$work/corpus" "$work/home"
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  if ZUV_HOME="$work/home" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      "$work/corpus" $seeds >"$work.log" 2>&1; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work.log" | grep -o '[0-9]*$') runs, no failure"
  else
    tail -n 40 "$work.log"
    echo "fuzz target $name failed"
    exit 1
  fi
done

echo "== Normal build and the whole suite"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
