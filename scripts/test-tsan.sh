#!/usr/bin/env bash
# The whole suite under ThreadSanitizer (build dir build-tsan), then the race loops again with more
# pages: the scan worker's tests and hundreds of pages cancelled from another thread at random
# points of their transfer.
#   scripts/test-tsan.sh                 JOBS=N for the build and ctest
#   TSAN_PAGES=N scripts/test-tsan.sh    pages of the cancel loop (default 400)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
# gcc: clang 14 cannot compile the PDF library's headers in C++20 (imaging/). A build dir made
# with clang before starts again.
if grep -qs '^CMAKE_CXX_COMPILER:.*clang' build-tsan/CMakeCache.txt; then
  rm -rf build-tsan
fi
cmake -S . -B build-tsan -DWREN_TSAN=ON -DWREN_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build-tsan -j"$jobs"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir build-tsan -j"$jobs" --output-on-failure

# The race loops: the worker's tests repeated, and the cancel loop with many pages.
targets=$(sed -n 's/^add_executable(\([A-Za-z0-9_]*\).*/\1/p' tests/scan/CMakeLists.txt)
for target in $targets; do
  echo "== $target (repeated)"
  build-tsan/bin/"$target" --gtest_brief=1 --gtest_repeat=3
done
echo "== cancel loop"
WREN_CANCEL_PAGES=${TSAN_PAGES:-400} build-tsan/bin/reliability_tests --gtest_brief=1 \
  --gtest_filter='CancelFromAnotherThread.*:StalledDevice.*'
