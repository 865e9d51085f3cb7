#!/usr/bin/env bash
# Configures and builds a preset of CMakePresets.json (default dev: build/, warnings as errors),
# with QELCO_BUILD_JOBS compilers (default: one per core) and any further CMake options.
#   bash scripts/build.sh [PRESET] [-DNAME=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
case ${1:-} in -* | '') ;; *) preset=$1; shift ;; esac
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "${QELCO_BUILD_JOBS:-$(nproc)}"
