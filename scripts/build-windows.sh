#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 (the windows preset): build-win/bin/qelco.exe
# and qelma.exe, statically linked so the two files run on a bare Windows. Installs the cross
# compiler (and widl, for qelma.exe's type library) when it is missing. Further CMake options
# are passed on:
#   bash scripts/build-windows.sh [-DQELCO_TESTS=ON]   (also the unit tests, ole_tests.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
QELCO_BUILD_JOBS=${QELCO_BUILD_JOBS:-${QELCO_JOBS:-$(nproc)}} bash scripts/build.sh windows "$@"
echo "built build-win/bin/qelco.exe and build-win/bin/qelma.exe"
