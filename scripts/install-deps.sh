#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
#   scripts/install-deps.sh           what the build and the tests need
#   scripts/install-deps.sh --bench   also the tools of the side-by-side timings (not for builds)
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format clang libclang-rt-14-dev
  libsqlite3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpng-dev nlohmann-json3-dev
  libtiff-dev libjpeg62-turbo-dev zlib1g-dev libqpdf-dev
  libsane-dev sane-utils
)
# Optional: scripts/bench-describe.sh times wrenscan against scanimage with hyperfine.
optional_bench=(hyperfine)
if [ "${1:-}" = "--bench" ]; then
  packages+=("${optional_bench[@]}")
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
