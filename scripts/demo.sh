#!/usr/bin/env bash
# The main job from a fresh clone: installs what is missing, builds into build/, registers the
# simulator in the user's OLE_HOME and runs the demo script through qelco, which shows the
# story line by line. The simulator is started by activation and closed by the script's QUIT.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
build/bin/qelma /register
build/bin/qelco file examples/demo.qel
