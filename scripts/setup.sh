#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test QELCO. Safe to run again: it
# installs only the packages that are missing.
set -euo pipefail

packages=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev clang
          libclang-rt-14-dev clang-format clang-tidy util-linux tmux man-db groff-base libcivetweb-dev)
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
