#!/usr/bin/env bash
# wrenscan's PNG path against the usual tool's, side by side in one hyperfine run:
#   wrenscan:  a 300 dpi A4 colour page (2480 x 3508) from a virtual flatbed with the built-in
#              flatbed's gradient chart and no lamp warm-up, to PNG;
#   scanimage: SANE's test device, colour, "Color pattern", to PNG. Its window is at most
#              200 x 200 mm, so it scans 200 x 200 mm at 375 dpi: 2952 x 2952, the same number of
#              pixels within 0.2 %.
# Then the size: wrenscan's PNG against the same pixels written by libpng at its default settings
# (bench/imaging/png_reference). A second, harder page (the photo chart) is reported beside it.
# Usage: scripts/bench-wrenscan.sh [BUILD_DIR]. Installs sane-utils and hyperfine when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
missing=()
for pkg in sane-utils hyperfine; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target wrenscan wrenaio wrensim png_reference >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WREN_REGISTRY="$work/registry.db"
for chart in gradient photo; do
  cat > "$work/$chart.json" <<JSON
{"model": "BENCH-A4", "id": "bench-$chart",
 "flatbed": {"lampWarmup": 0, "glass": {"chart": "$chart"}},
 "resolution": {"flatbed": {"discrete": [75, 150, 300, 600]}}}
JSON
done
wrenscan="$build/bin/wrenscan --resolution 300 -x 210 -y 297"
scanimage="scanimage -d test --mode Color --depth 8 --resolution 375 -x 200 -y 200 --test-picture 'Color pattern'"

hyperfine --warmup 3 --runs 20 --export-csv "$work/times.csv" \
  -n wrenscan "$wrenscan -d $work/gradient.json -o $work/gradient.png" \
  -n wrenscan-photo "$wrenscan -d $work/photo.json -o $work/photo.png" \
  -n scanimage "$scanimage --format=png -o $work/sane.png"

mean() { awk -F, -v n="$1" '$1 == n { print $2 }' "$work/times.csv"; }
ours=$(mean wrenscan)
photo=$(mean wrenscan-photo)
theirs=$(mean scanimage)
status=0
speed=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
speedPhoto=$(awk -v a="$theirs" -v b="$photo" 'BEGIN { printf "%.2f", a / b }')
echo "speed: wrenscan ${speed}x faster than scanimage (photo chart: ${speedPhoto}x); goal >= 3"
awk -v s="$speed" 'BEGIN { exit !(s >= 3) }' || status=1

for chart in gradient photo; do
  $wrenscan -d "$work/$chart.json" -o "$work/$chart.pnm"
  "$build/bin/png_reference" "$work/$chart.pnm" "$work/$chart-libpng.png"
  a=$(stat -c %s "$work/$chart.png")
  b=$(stat -c %s "$work/$chart-libpng.png")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  echo "size ($chart): wrenscan $a bytes, libpng defaults $b bytes: ${ratio}x; goal <= 1.25"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1.25) }' || status=1
done
exit $status
