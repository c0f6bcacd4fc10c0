#!/usr/bin/env bash
# The furthest end-to-end path the project has, run from a build tree: list the virtual devices,
# describe the built-in flatbed, scan a page from it to a PNG and a feeder job to a multi-page PDF.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
# A registry of its own inside the build tree, so the user's store is never touched.
export WREN_REGISTRY=${WREN_REGISTRY:-$build/quickstart-registry.db}
out=${WREN_MAIN_JOB_OUT:-$build/main-job}
mkdir -p "$out"
"$bin/wrenscan" -L
"$bin/wrenscan" -d sim:flatbed -A
"$bin/wrenscan" -d sim:flatbed --resolution 150 --progress -o "$out/flatbed.png"
"$bin/wrenscan" -d sim:adf --source ADF --resolution 150 --progress -o "$out/feeder.pdf"
echo "main job: wrote $out/flatbed.png and $out/feeder.pdf"
