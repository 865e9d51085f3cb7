#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64: build-win/bin/qelco.exe and qelma.exe,
# statically linked so the two files run on a bare Windows. Installs the cross compiler (and
# widl, which builds qelma.exe's type library, from mingw-w64-tools) when it is missing.
# Usage: scripts/build-windows.sh [build folder] [further CMake options]
#   (-DQELCO_TESTS=ON also builds the unit tests, from Debian's GoogleTest sources)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-win}
shift || true

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev mingw-w64-tools)
for arg in "$@"; do [ "$arg" = -DQELCO_TESTS=ON ] && packages+=(googletest); done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$dir/CMakeCache.txt" ] && gen=()
cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQELCO_WERROR=ON -DQELCO_TESTS=OFF "$@" >/dev/null
cmake --build "$dir" -j "${QELCO_JOBS:-$(nproc)}"
echo "built $dir/bin/qelco.exe and $dir/bin/qelma.exe"
