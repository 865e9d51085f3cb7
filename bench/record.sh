#!/usr/bin/env bash
# The recording acceptance: a 100-action mixed session (shell lines and the view's click
# lines, simulated time passing between them) recorded, made a scenario with no edit, and
# replayed 1000 times with one transcript; on the junction and the passing loop, two seeds
# each. Prints each run's counts, the VERIFY terms per action and the replay's verdict.
#   bash bench/record.sh        (about half a minute after the build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$PWD/build-bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELCO_BENCH=ON -DQELCO_TESTS=OFF \
  >/dev/null
cmake --build "$BUILD" -j"${QELCO_BUILD_JOBS:-4}" --target qelco qelma qelco-test advance_clock \
  >/dev/null
status=0
for layout in examples/junction.lay examples/passing_loop.lay; do
  for seed in 25 26; do
    echo "== $layout, seed $seed"
    /usr/bin/python3 bench/record_session.py "$BUILD/bin" "$layout" 100 1000 "$seed" || status=1
  done
done
exit $status
