#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, by group, and any further package NAMES given;
# only the packages that are missing, so it is safe to run again.
#   bash scripts/setup.sh [GROUP|NAME]...     (no arguments: build and tests)
#
#   build     building and running qelco and qelma (scripts/build.sh, scripts/demo.sh)
#   tests     what the tests add: GoogleTest, clang and its sanitizer runtime, clang-format and
#             clang-tidy, tmux, man, python3, the MinGW-w64 cross compiler and Wine for the
#             Windows build, and a headless browser with its driver for the live view's tests
#   windows   the cross compiler alone (scripts/build-windows.sh)
#   bench     the benchmarks' tools (bench/run.sh)
set -euo pipefail

# libedit-dev: the shell's line editing (with libbsd-dev and libncurses-dev, what a static qelco
# links).
build=(g++ cmake ninja-build libedit-dev libbsd-dev libncurses-dev)
# mingw-w64-tools: widl, which builds qelma.exe's type library; googletest: the sources the
# Windows unit tests are cross-built with.
windows=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev mingw-w64-tools googletest)
# python3: the scenario runner's test reads its JUnit XML; tmux: the terminal shell's tests;
# man-db and groff-base: the installed man pages rendered.
tests=(libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-format clang-tidy tmux man-db
       groff-base python3 "${windows[@]}" wine wine64 chromium chromium-driver python3-selenium)
bench=(libbenchmark-dev dbus dbus-bin hyperfine)

[ $# -eq 0 ] && set -- build tests
packages=()
for arg in "$@"; do
  case $arg in
    build) packages+=("${build[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    windows) packages+=(cmake ninja-build "${windows[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) packages+=("$arg") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
