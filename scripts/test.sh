#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build_dir=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build_dir=build-asan
fi

scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B "$build_dir" -DWREN_SANITIZE=$sanitize >/dev/null
cmake --build "$build_dir" -j"$jobs"
# Leak checks crash now and then in processes that unload libraries with thread-local data
# unless the tracer leaves __tls_get_addr alone.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --timeout 300
