#!/usr/bin/env bash
# Builds into build/ (or the folder given as $1, with any further CMake options after it),
# with QELCO_BUILD_JOBS compilers (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$dir/CMakeCache.txt" ] && gen=()
cmake -S . -B "$dir" "${gen[@]}" -DQELCO_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "${QELCO_BUILD_JOBS:-$(nproc)}"
