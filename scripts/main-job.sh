#!/usr/bin/env bash
# The furthest end-to-end path the project has so far, run from a build tree: open the built-in
# virtual flatbed through the driver module and print what the device answers.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
# A registry of its own inside the build tree, so the user's store is never touched.
export WREN_REGISTRY=${WREN_REGISTRY:-$build/quickstart-registry.db}
"$bin/wrenscan" -L
"$bin/wrenscan" -d sim:flatbed -A
