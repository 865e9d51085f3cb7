#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy: names and casts) on the C++ files changed since
# the merge base with main, or on every file with --all or when nothing differs from main (CI
# on main itself). Headers are checked through the files that include them. Needs a configured
# build/ for compile_commands.json (scripts/build.sh makes one).
#   bash scripts/tidy.sh [--all] [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."
all=0
[ "${1:-}" = --all ] && { all=1; shift; }
base=${1:-main}
git rev-parse -q --verify "$base" >/dev/null || base=origin/main
db=${QELCO_TIDY_BUILD:-build}
jobs=${QELCO_TIDY_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}

[ -f "$db/compile_commands.json" ] || { echo "tidy: no $db/compile_commands.json"; exit 1; }

# The translation units the build knows, relative to the source tree.
known=$(sed -n 's|^ *"file": *"\(.*\)",*$|\1|p' "$db/compile_commands.json" |
        sed "s|^$PWD/||" | sort -u)

files=()
if [ "$all" -eq 0 ] && mb=$(git merge-base HEAD "$base" 2>/dev/null) &&
   [ "$mb" != "$(git rev-parse HEAD)" ]; then
  changed=$(git diff --name-only --diff-filter=d "$mb" -- '*.cc' '*.h')
  headers=$(printf '%s\n' "$changed" | grep '\.h$' || true)
  for f in $known; do
    if printf '%s\n' "$changed" | grep -qx "$f"; then
      files+=("$f")
    elif [ -n "$headers" ] && grep -qF -f <(printf '#include "%s"\n' $headers) "$f"; then
      files+=("$f")
    fi
  done
  echo "tidy: ${#files[@]} files changed since $(git rev-parse --short "$mb") or include a changed header"
else
  for f in $known; do files+=("$f"); done
  echo "tidy: all ${#files[@]} files"
fi
[ ${#files[@]} -eq 0 ] && exit 0

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$db" --quiet >"$out" 2>/dev/null ||
  status=1
if [ "$status" -ne 0 ] || grep -q 'warning:\|error:' "$out"; then
  grep -A3 'warning:\|error:' "$out" | sed "s|$PWD/||"
  echo "tidy: FAILED"
  exit 1
fi
echo "tidy: clean"
