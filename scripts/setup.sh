#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test QELCO. Safe to run again: it
# installs only the packages that are missing.
set -euo pipefail

packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev clang
          libclang-rt-14-dev clang-format clang-tidy util-linux tmux man-db groff-base
          libcivetweb-dev python3 libedit-dev libbsd-dev libncurses-dev)
# python3: the scenario runner's test reads its JUnit XML with Python's xml. libedit-dev: the
# shell's line editing (with libbsd-dev and libncurses-dev, what a static qelco links).
# The Windows build and its tests under Wine: the MinGW-w64 cross compiler, widl (the type
# library), Wine, and the GoogleTest sources the unit tests are cross-built with.
packages+=(wine wine64 g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev mingw-w64-tools googletest)
# The browser tests of the live view: a real browser and its driver.
[ "${QELCO_BROWSER_SETUP:-0}" = 1 ] && packages+=(chromium chromium-driver python3-selenium)
[ "${QELCO_BENCH_SETUP:-0}" = 1 ] && packages+=(dbus dbus-bin hyperfine)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
