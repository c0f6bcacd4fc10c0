#!/usr/bin/env bash
# Times a process that only describes a device, side by side with SANE's virtual test device:
# `wrenscan -d sim:flatbed -A` against `scanimage -d test -A`, paired by hyperfine in one run.
#   scripts/bench-describe.sh [BUILD_DIR] [hyperfine options...]
# Installs hyperfine and sane-utils when missing (the install script's optional list). Both
# commands run against a registry of their own in a temporary directory: the first wrenscan run
# registers the servers, the timed ones find them in place, as every start after the first does.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
scripts/install-deps.sh --bench
if [ ! -x "$build/bin/wrenscan" ]; then
  echo "no $build/bin/wrenscan: build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WREN_REGISTRY="$work/registry.db"
export WREN_SIM_STATE_DIR="$work/state"
wrenscan=$(realpath "$build/bin/wrenscan")
"$wrenscan" -d sim:flatbed -A >/dev/null
hyperfine -N --warmup 20 --min-runs 200 "$@" \
  --command-name 'wrenscan -d sim:flatbed -A' "$wrenscan -d sim:flatbed -A" \
  --command-name 'scanimage -d test -A' 'scanimage -d test -A'
