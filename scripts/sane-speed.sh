#!/usr/bin/env bash
# Times Debian's scanimage through the SANE backend (wren:sim:flatbed) against scanimage through
# SANE's own test backend, side by side in one hyperfine run: the same window (200 x 200 mm, the
# test backend's largest), colour, 8 bits, at 300 and 600 dpi, image data to /dev/null. Prints
# each one's bytes per second and the ratio (the goal: at least 1), for the whole run of the
# program and for the page alone (the same run's `scanimage -A`, which opens the device and lists
# its options, stands for starting up).
#   scripts/sane-speed.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
backend="$build/lib/sane/libsane-wren.so.1"
if [ ! -e "$backend" ]; then
  echo "no $backend: build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi
for tool in hyperfine scanimage; do
  if ! command -v "$tool" >/dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends hyperfine sane-utils >/dev/null
    break
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Both backends enabled, nothing else; the virtual lamp's warm-up is no part of the data path.
mkdir -p "$work/sane.d/dll.d"
echo test >"$work/sane.d/dll.conf"
cp sane/dll.d/wren "$work/sane.d/dll.d/"
echo instant-clock >"$work/sane.d/wren.conf"
export SANE_CONFIG_DIR="$work/sane.d"
export LD_LIBRARY_PATH="$PWD/$build/lib/sane"
export WREN_REGISTRY="$work/registry.db"
unset SANE_DEBUG_WREN

window="--mode Color --depth 8 -l 0 -t 0 -x 200 -y 200 --format=pnm"
# A program that hangs fails the run instead of holding it (timeout costs both sides the same).
for dpi in 300 600; do
  test_cmd="timeout 60 scanimage -d test $window --resolution $dpi"
  wren_cmd="timeout 60 scanimage -d wren:sim:flatbed $window --resolution $dpi"
  test_bytes=$($test_cmd | wc -c)
  wren_bytes=$($wren_cmd | wc -c)
  hyperfine -N --warmup 3 --min-runs 20 --export-json "$work/$dpi.json" \
    -n "test $dpi dpi" "$test_cmd" -n "wren:sim:flatbed $dpi dpi" "$wren_cmd" \
    -n "test start-up" "timeout 60 scanimage -d test -A" \
    -n "wren start-up" "timeout 60 scanimage -d wren:sim:flatbed -A" >&2
  python3 - "$work/$dpi.json" "$test_bytes" "$wren_bytes" "$dpi" <<'PY'
import json, sys
runs = [r["mean"] for r in json.load(open(sys.argv[1]))["results"]]
test_bytes, wren_bytes, dpi = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
test_rate, wren_rate = test_bytes / runs[0], wren_bytes / runs[1]
test_page, wren_page = test_bytes / max(runs[0] - runs[2], 1e-6), wren_bytes / max(runs[1] - runs[3], 1e-6)
print(f"{dpi} dpi colour, {wren_bytes} bytes: whole run test {test_rate / 1e6:.0f} MB/s, "
      f"wren:sim:flatbed {wren_rate / 1e6:.0f} MB/s, ratio {wren_rate / test_rate:.2f}; "
      f"page alone test {test_page / 1e6:.0f} MB/s, wren:sim:flatbed {wren_page / 1e6:.0f} MB/s, "
      f"ratio {wren_page / test_page:.2f}; start-up test {runs[2] * 1e3:.1f} ms, "
      f"wren {runs[3] * 1e3:.1f} ms")
PY
done
