#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then the concurrency suites under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cd "$root"

# House rules a machine can check before anything is built: every source file is formatted,
# and every public header marks its declarations as the libraries' exported API.
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
python3 scripts/api_visibility.py --check

run_suite() {
  local dir=$1
  shift
  echo "=== $dir"
  (cd "$dir" && ctest -j2 --output-on-failure --timeout 600 "$@")
}

# Optimised, without debug information: it costs a third of the compile time and nothing here reads
# it; the sanitizer builds below keep it for their reports.
bash scripts/build.sh build-ci -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
run_suite build-ci

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-ci-asan -DVEXTREL_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug \
  -DVEXTREL_BENCH=OFF
run_suite build-ci-asan

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Only the directories that hold concurrency suites are built here.
concurrency_dirs=$(grep -l 'LABELS.*concurrency' tests/*/CMakeLists.txt | xargs -n1 dirname |
  xargs -n1 basename | paste -sd';')
bash scripts/build.sh build-ci-tsan -DVEXTREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug \
  -DVEXTREL_BENCH=OFF "-DVEXTREL_ONLY_TESTS=$concurrency_dirs"
run_suite build-ci-tsan -L concurrency

# Fuzz targets under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded
# time each; a crash, leak, hang or sanitizer report fails the run.
WITH_CLANG=1 bash scripts/deps.sh
CC=clang CXX=clang++ BUILD_TARGETS=fuzz_targets bash scripts/build.sh build-ci-fuzz -DVEXTREL_WERROR=OFF -DVEXTREL_FUZZ=ON \
  -DVEXTREL_SANITIZE=address,undefined -DVEXTREL_ONLY_TESTS=fuzz -DVEXTREL_BENCH=OFF \
  -DVEXTREL_FUZZ_SECONDS="${FUZZ_SECONDS:-30}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-ci-fuzz -L fuzz
