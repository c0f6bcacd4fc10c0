#!/usr/bin/env bash
# The furthest end-to-end path the project has so far, run from a build tree.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
export WREN_REGISTRY=${WREN_REGISTRY:-$build/quickstart-registry.db}
"$bin/wrenreg" add 'HKLM\Software\Northvale\Demo' /v Greeting /t REG_SZ /d 'hello from wrenreg' /f
"$bin/wrenreg" query 'HKLM\Software\Northvale\Demo'
