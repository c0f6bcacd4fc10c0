#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<folder>/) with clang and the sanitizers in build-fuzz/ and
# runs each one briefly on its seed corpus: fuzz/<folder>/corpus/<target>/, or else the files
# directly in the corpus/ of the folder that defines the target (a target without seeds starts
# from nothing). Any crash, leak or sanitizer report fails the run.
#   scripts/fuzz-smoke.sh              every target, 20000 runs or 20 s each
#   FUZZ_RUNS=N FUZZ_SECONDS=S scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=build-fuzz
runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-20}

scripts/install-deps.sh
cmake -S . -B "$build_dir" -G "Unix Makefiles" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DWREN_BUILD_FUZZ=ON -DWREN_SANITIZE=ON -DWREN_BUILD_TESTS=OFF -DWREN_BUILD_BENCH=OFF >/dev/null
# Only what the fuzz folder defines (and what it needs), so unrelated work cannot break this run.
make -C "$build_dir/fuzz" -j"${JOBS:-$(nproc)}" all >/dev/null

# A fuzzer is any built program that defines the libFuzzer entry point.
fuzzers=()
while IFS= read -r -d '' program; do
  # grep reads all of nm's output: with -q, nm could die of SIGPIPE and fail the pipeline.
  if nm "$program" 2>/dev/null | grep ' T LLVMFuzzerTestOneInput$' >/dev/null; then
    fuzzers+=("$program")
  fi
done < <(find "$root/$build_dir" -type f -perm -u+x ! -name '*.so*' ! -path '*/CMakeFiles/*' -print0 | sort -z)

if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets were built" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$root/$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"

failed=()
for program in "${fuzzers[@]}"; do
  name=$(basename "$program")
  seeds=$(find "$root/fuzz" -type d -path "*/corpus/$name" -print -quit)
  if [ -z "$seeds" ]; then
    # Else the corpus/ of the folder that defines the target, when it holds seed files itself.
    folder=$(grep -lw -- "$name" "$root"/fuzz/*/CMakeLists.txt 2>/dev/null | head -n 1 | xargs -r dirname)
    if [ -n "$folder" ] && [ -n "$(find "$folder/corpus" -maxdepth 1 -type f -print -quit 2>/dev/null)" ]; then
      seeds="$folder/corpus"
    fi
  fi
  # New inputs go to a scratch directory, never into the seeds kept in the repository.
  work="$scratch/$name"
  mkdir -p "$work"
  corpora=("$work")
  [ -n "$seeds" ] && corpora+=("$seeds")
  echo "fuzz-smoke: $name (${seeds:-no seed corpus})"
  if ! (cd "$scratch" && "$program" -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$name-" "${corpora[@]}" >"$scratch/$name.log" 2>&1); then
    echo "fuzz-smoke: $name FAILED; the last lines of its output:" >&2
    tail -n 40 "$scratch/$name.log" >&2
    echo "fuzz-smoke: crashing inputs, if any, are in $artifacts" >&2
    failed+=("$name")
  else
    # The speed of the run: libFuzzer's last exec/s figure and its closing line.
    echo "fuzz-smoke: $name: $(grep -o 'exec/s: [0-9]*' "$scratch/$name.log" | tail -n 1);" \
      "$(grep '^Done' "$scratch/$name.log" || true)"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz-smoke: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: ${#fuzzers[@]} target(s) passed"
