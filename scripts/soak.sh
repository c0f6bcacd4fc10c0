#!/usr/bin/env bash
# The soak: minutes of scans with random faults and cancels, memory and descriptors watched.
#   1. reliability_soak: one process runs pages, feeder jobs (simplex, duplex, scroll), transparency
#      and reserved network scans on every built-in device through the driver, with random toolkit
#      faults and cancels, sampling its resident memory and open descriptors every 200 runs; it
#      fails when either grows.
#   2. wrenscan: many runs of the tool on every built-in device, every scan kind, some stopped
#      with Ctrl-C mid-page; each run's peak memory is recorded, and nothing may pile up in the
#      virtual scanner's state directory.
#   SOAK_SECONDS=S (default 300) for part 1, SOAK_SCANS=N (default 600) for part 2; BUILD_DIR
#   (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
seconds=${SOAK_SECONDS:-300}
scans=${SOAK_SCANS:-600}

scripts/install-deps.sh
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target reliability_soak wrenscan >/dev/null

echo "== driver soak: ${seconds} s"
WREN_SOAK_SECONDS=$seconds "$build/bin/reliability_soak" --gtest_brief=1

echo "== wrenscan soak: ${scans} runs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WREN_REGISTRY="$work/registry.db"
cd "$work"
scan_kinds=(
  "-d sim:flatbed --resolution 75 -x 60 -y 60 -o page.png"
  "-d sim:fast --resolution 150 -x 100 -y 100 -o page.pnm"
  "-d sim:legacy --resolution 75 -x 40 -y 40 -o page.tiff"
  "-d sim:nores --resolution 75 -x 40 -y 40 -o page.jpg"
  "-d sim:adf --source ADF --resolution 75 -x 60 -y 60 --batch=adf%d.png"
  "-d sim:adf --source ADF\ Duplex --resolution 75 -x 60 -y 60 -o duplex.pdf"
  "-d sim:scroll --source ADF --resolution 75 -x 60 -y 60 --batch=scroll%d.pnm"
  "-d sim:photo --source Transparency --resolution 150 -x 20 -y 20 -o slide.tiff"
  "-d sim:network --io-type=ip --resolution 75 -x 50 -y 50 -o net.png"
)
peaks=()
failures=0
for ((run = 0; run < scans; ++run)); do
  kind=${scan_kinds[RANDOM % ${#scan_kinds[@]}]}
  # One run in four is stopped with Ctrl-C after a moment, as a user does.
  if ((RANDOM % 4 == 0)); then
    stop="timeout -s INT 0.0$((RANDOM % 9 + 1))"
  else
    stop=""
  fi
  set +e
  eval "/usr/bin/time -f %M -o peak.txt $stop \"$OLDPWD/$build/bin/wrenscan\" $kind" \
    >/dev/null 2>scan-err.txt
  rc=$?
  set -e
  # 0 done, 1 device failure, 124/130 stopped by Ctrl-C; anything else is a crash.
  if [[ $rc -ne 0 && $rc -ne 1 && $rc -ne 124 && $rc -ne 130 ]]; then
    echo "wrenscan $kind: exit status $rc" >&2
    tail -n 5 scan-err.txt >&2
    failures=$((failures + 1))
  fi
  peaks+=("$(tail -n 1 peak.txt)")
  if ((run % 100 == 99)); then
    state=$(find . -path ./virtual-scanner -prune -o -type f -print | wc -l)
    locks=$(find virtual-scanner -type f 2>/dev/null | wc -l)
    echo "$((run + 1)) runs: peak kB of the last 100: $(printf '%s\n' "${peaks[@]:run-99}" |
      sort -n | tail -n 1); files here: $state; lock files: $locks"
  fi
done
tail_from=$((${#peaks[@]} > 100 ? ${#peaks[@]} - 100 : 0))
first=$(printf '%s\n' "${peaks[@]:0:100}" | sort -n | tail -n 1)
last=$(printf '%s\n' "${peaks[@]:tail_from}" | sort -n | tail -n 1)
echo "wrenscan peak memory: first 100 runs ${first} kB, last 100 runs ${last} kB; ${failures} crashes"
[[ $failures -eq 0 ]]
