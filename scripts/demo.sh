#!/usr/bin/env bash
# The main job from a fresh clone: installs what is missing, builds into build/, registers the
# simulator in the user's OLE_HOME and runs the demo script through qelco, which shows the
# story line by line. The simulator is started by activation and closed by the script's QUIT.
# Each step prints one line; its own output goes to a log in build/, shown only if it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build

# step LINE LOG COMMAND...: runs COMMAND with its output in build/LOG.
step() {
  local line=$1 log=build/$2
  shift 2
  echo "$line"
  if ! "$@" >"$log" 2>&1; then
    # Progress lines ("[12/97] Building ...", "[ 40%] ...") say nothing about what failed.
    grep -vE '^\[ *[0-9]+(/[0-9]+|%)\] ' "$log" >&2 || true
    echo "demo: that step failed; its full output is in $log" >&2
    exit 1
  fi
}

step "setting up..." demo-setup.log bash scripts/setup.sh build
step "building..." demo-build.log bash scripts/build.sh
step "registering..." demo-register.log build/bin/qelma /register
echo "running examples/demo.qel..."
build/bin/qelco file examples/demo.qel
