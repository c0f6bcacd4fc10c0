#!/usr/bin/env bash
# Times `wrenspf unpack` of a 16 MiB compressed profile against `cat` of the decoded file, with
# hyperfine (installed here when missing). The goal is unpack within 3x of cat.
#   scripts/unpack-speed.sh [BUILD_DIR]     (default: build)
set -euo pipefail

build=${1:-build}
wrenspf="$build/bin/wrenspf"
if [ ! -x "$wrenspf" ]; then
  echo "no $wrenspf: build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi

if ! command -v hyperfine >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends hyperfine >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Section after section of numbers, as real profiles look.
awk 'BEGIN {
  srand(7); printf "VERSION\r\n2.5\r\n"; size = 14
  for (s = 0; size < 16777216; s++) {
    head = sprintf("# section %d\r\nSECTION_%d\r\n", s, s); printf "%s", head; size += length(head)
    for (r = 0; r < 6; r++) {
      row = sprintf("%0.4f, %0.4f, %0.4f\r\n", rand() * 10 - 5, rand() * 10 - 5, rand() * 10 - 5)
      printf "%s", row; size += length(row)
    }
  }
}' >"$work/profile.txt"
truncate -s 16777216 "$work/profile.txt"
"$wrenspf" pack "$work/profile.txt" "$work/profile.spf"

hyperfine -N --warmup 3 --runs 30 \
  "sh -c 'cat $work/profile.txt > $work/copy.txt'" \
  "$wrenspf unpack $work/profile.spf $work/unpacked.txt"
cmp "$work/profile.txt" "$work/unpacked.txt"
