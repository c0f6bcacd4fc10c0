#!/usr/bin/env bash
# The scan tests under ThreadSanitizer (build dir build-tsan): the worker, the transfer between
# the caller's and the worker's threads, cancels from other threads.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
# clang: gcc raises false -Wstringop-overflow warnings under -fsanitize=thread.
cmake -S . -B build-tsan -DWREN_TSAN=ON -DWREN_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' tests/scan/CMakeLists.txt)
cmake --build build-tsan -j"$jobs" --target $targets
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
for target in $targets; do
  echo "== $target"
  build-tsan/bin/"$target" --gtest_brief=1
done
