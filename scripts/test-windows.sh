#!/usr/bin/env bash
# Tests the Windows programs under Wine:
#  1. the client's call-shape unit tests, cross-built, against Wine's oleaut32;
#  2. every world of tests/windows/worlds/: its steps run as `wine qelco.exe ...` against
#     qelma.exe registered in the world's own Wine prefix, and the same steps run by the Linux
#     programs in a private OLE_HOME; the two transcripts (standard output, standard error and
#     exit status of each step) must be equal once line ends are "\n" and the repository's
#     path is written @ROOT. Windows output must use "\r\n" throughout (text mode). The
#     simulators' logs (%LOCALAPPDATA%\QELMA\qelma.log on Windows) must record the same events.
# One booted template prefix is made per run; each world gets a hard-linked copy. Worlds run
# in parallel. Ends with one closing line, and a non-zero status on any failure.
# Environment: QELCO_WIN_BUILD (build-win), QELCO_LINUX_BUILD (build), QELCO_JOBS (nproc),
# QELCO_WINE_KEEP=1 keeps the worlds' folders (transcripts, logs, prefixes) for a look.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win=${QELCO_WIN_BUILD:-build-win}
lin=${QELCO_LINUX_BUILD:-build}
jobs=${QELCO_JOBS:-$(nproc)}
win=$(realpath -m "$win")
lin=$(realpath -m "$lin")
start=$(date +%s)

die() {
  echo "windows tests: FAILED ($*)"
  exit 1
}

# ---- What it needs -------------------------------------------------------------------------
need=()
for p in wine wine64; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${need[@]}" >/dev/null || die "cannot install ${need[*]}"
fi
bash scripts/build-windows.sh "$win" -DQELCO_TESTS=ON >/dev/null || die "Windows build"
if [ -f "$lin/CMakeCache.txt" ]; then
  cmake --build "$lin" -j "$jobs" >/dev/null || die "Linux build"
else
  bash scripts/build.sh "$lin" >/dev/null || die "Linux build"
fi

work=$(mktemp -d /tmp/qelco-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  for p in "$work"/template "$work"/unit-prefix "$work"/*/prefix "$work"/*/wine/prefix; do
    [ -d "$p" ] && WINEPREFIX=$p wineserver -k 2>/dev/null
  done
  for f in "$work"/*/home/run/*.pid; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null
  done
  if [ "${QELCO_WINE_KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# ---- The template prefix -------------------------------------------------------------------
template=$work/template
{
  WINEPREFIX=$template wineboot -i &&
    WINEPREFIX=$template wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f &&
    WINEPREFIX=$template wineserver -w
} >"$work/template.log" 2>&1 || die "cannot make a Wine prefix; see $work/template.log"

# A world's prefix: hard links to the template's files, except the registry files, which the
# world's wineserver rewrites; with its own wineserver running.
clone() {
  cp -al "$template" "$1"
  for f in "$template"/*.reg "$template"/.update-timestamp; do
    cp --remove-destination "$f" "$1/"
  done
  # A wineserver that stays until it is killed: one that ends a few seconds after the last
  # process of the prefix can be ending just as the next step starts.
  WINEPREFIX=$1 wineserver -p
}

winroot="Z:${root//\//\\}"

# Rewrites file $2 of side $1 in the form both sides share: "\n" line ends, the repository's
# path as @ROOT (with "/" after it) and qelma's own path as @QELMA.
normalise() {
  local from_root=$root from_qelma=$lin/bin/qelma
  if [ "$1" = wine ]; then
    from_root=$winroot
    from_qelma="Z:${win//\//\\}\\bin\\qelma.exe"
  fi
  FROM_ROOT=$from_root FROM_QELMA=$from_qelma perl -pi -e 's/\r\n/\n/g;
    s/\Q$ENV{FROM_QELMA}\E/\@QELMA/g;
    s{\Q$ENV{FROM_ROOT}\E([^\s"'\'']*)}{"\@ROOT" . ($1 =~ tr[\\][/]r)}ge' "$2"
}

# The simulator's log of side $1 in $2, as the events it records: without time stamps and
# process ids, and without the live view's address, which only the Linux build has.
log_events() {
  local log=$2/home/qelma.log
  [ "$1" = wine ] && log=$(echo "$2"/prefix/drive_c/users/*/AppData/Local/QELMA/qelma.log)
  [ -f "$log" ] || return 0
  cut -d' ' -f4- "$log" | sed -e 's/^start, pid [0-9]*$/start/' -e '/^view on /d' >"$2/events"
  normalise "$1" "$2/events"
  cat "$2/events"
}

# Writes one step's result to the transcript: standard output, standard error, status.
record() {  # transcript out err status
  { cat "$2"; echo "[stderr]"; cat "$3"; echo "[status $4]"; } >>"$1"
}

# Runs the steps of world file $1 on one side ($2: linux or wine) into $3/transcript.
run_side() {
  local world=$1 side=$2 dir=$3 line words st=0 n=0 qelco qelma
  mkdir -p "$dir"
  if [ "$side" = linux ]; then
    mkdir -p "$dir/home" && chmod 700 "$dir/home"
    export OLE_HOME=$dir/home
    qelco=("$lin/bin/qelco")
    qelma=("$lin/bin/qelma")
  else
    clone "$dir/prefix"
    export WINEPREFIX=$dir/prefix
    qelco=(timeout 120 wine "$win/bin/qelco.exe")
    qelma=(timeout 120 wine "$win/bin/qelma.exe")
  fi
  export QELMA_CLOCK_SCALE=0
  : >"$dir/transcript"
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    read -ra words <<<"$line"
    n=$((n + 1))
    [ "${words[0]}" = clock ] || echo "\$ $line" >>"$dir/transcript"
    local out=$dir/$n.out err=$dir/$n.err
    st=0
    case ${words[0]} in
      register) "${qelma[@]}" /register >"$out" 2>"$err" </dev/null || st=$? ;;
      unregister) "${qelma[@]}" /unregister >"$out" 2>"$err" </dev/null || st=$? ;;
      qelco) "${qelco[@]}" "${words[@]:1}" >"$out" 2>"$err" </dev/null || st=$? ;;
      pipe) cat "${words[1]}" | "${qelco[@]}" "${words[@]:3}" >"$out" 2>"$err" || st=$? ;;
      clock)
        # The simulator's clock for the servers started from here on.
        export QELMA_CLOCK_SCALE=${words[1]}
        continue
        ;;
      *)
        echo "$world: unknown step '$line'" >>"$dir/problems"
        continue
        ;;
    esac
    if [ "$side" = wine ]; then
      # Wine's own client library may print one of these as a process ends under load; it is
      # Wine's, not the program's, so it is dropped and counted.
      if grep -q '^wine client error:' "$err"; then
        grep '^wine client error:' "$err" >>"$dir/wine-noise"
        sed -i '/^wine client error:/d' "$err"
      fi
      for f in "$out" "$err"; do
        perl -0777 -ne 'exit(/(?<!\r)\n/ ? 1 : 0)' "$f" ||
          echo "step $n ($line): a line end without CR in $(basename "$f")" >>"$dir/problems"
      done
    fi
    normalise "$side" "$out"
    normalise "$side" "$err"
    record "$dir/transcript" "$out" "$err" "$st"
  done <"$world"
}

# One world: both sides, then the comparison. Prints PASS or FAIL with the difference.
run_world() {
  local world=$1 name dir
  name=$(basename "$world" .world)
  dir=$work/$name
  mkdir -p "$dir"
  # The two sides at once: they share nothing.
  (run_side "$world" linux "$dir/linux") >"$dir/linux.log" 2>&1 &
  (run_side "$world" wine "$dir/wine") >"$dir/wine.log" 2>&1 &
  wait
  WINEPREFIX=$dir/wine/prefix wineserver -k 2>/dev/null
  for f in "$dir"/linux/home/run/*.pid; do [ -f "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null; done
  {
    diff -u --label "linux $name" --label "wine $name" "$dir/linux/transcript" \
      "$dir/wine/transcript" || true
    diff -u --label "linux $name qelma.log" --label "wine $name qelma.log" \
      <(log_events linux "$dir/linux") <(log_events wine "$dir/wine") || true
    cat "$dir"/*/problems "$dir"/*.log 2>/dev/null
  } >"$dir/result"
  local noise=""
  [ -s "$dir/wine/wine-noise" ] &&
    noise=", $(wc -l <"$dir/wine/wine-noise") line(s) of Wine's own client errors dropped"
  if [ -s "$dir/result" ]; then
    echo "FAIL $name$noise"
    sed 's/^/    /' "$dir/result" | head -60
  else
    echo "PASS $name ($(grep -c '^\$ ' "$dir/linux/transcript") steps$noise)"
  fi
}

# ---- The registry entries of qelma.exe /register and /unregister ----------------------------
# Checked in the Windows registry itself; the program is run from a folder with a blank in its
# name, which the quoted LocalServer32 command line must survive.
registration() {
  local dir=$work/registration
  mkdir -p "$dir/with blank"
  cp "$win/bin/qelma.exe" "$dir/with blank/"
  clone "$dir/prefix"
  export WINEPREFIX=$dir/prefix QELMA_CLOCK_SCALE=0
  local exe="Z:${dir//\//\\}\\with blank\\qelma.exe" problems=$dir/problems
  local clsid='{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7E3}'
  local classkey="HKCR\\CLSID\\$clsid"
  : >"$problems"
  query() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }
  timeout 60 wine "$dir/with blank/qelma.exe" /register >"$dir/out" 2>&1 ||
    echo "/register failed: $(cat "$dir/out")" >>"$problems"
  [ "$(query 'HKCR\QELMA.Application.1\CLSID')" = "$clsid" ] ||
    echo "HKCR\QELMA.Application.1\CLSID is '$(query 'HKCR\QELMA.Application.1\CLSID')'" >>"$problems"
  [ "$(query "$classkey\\LocalServer32")" = "\"$exe\"" ] ||
    echo "LocalServer32 is '$(query "$classkey\\LocalServer32")'" >>"$problems"
  # The type library built into qelma.exe: registered under its library id, named by the class.
  local libid='{6A1C3E52-9B0D-4F3A-8E27-51C0D4A9B7F0}' libkey
  libkey="HKCR\\TypeLib\\$libid"
  [ "$(query "$classkey\\TypeLib")" = "$libid" ] ||
    echo "the class's TypeLib is '$(query "$classkey\\TypeLib")'" >>"$problems"
  wine reg query "$libkey\\1.0\\0\\win64" /ve 2>/dev/null | tr -d '\r' | grep -qF 'with blank\qelma.exe' ||
    echo "$libkey\\1.0\\0\\win64 does not name qelma.exe" >>"$problems"
  # Status 2 would mean the activation failed; a started server logs its start.
  timeout 120 wine "$win/bin/qelco.exe" relay 12HR >"$dir/out" 2>&1 ||
    echo "activation through the quoted path: $(cat "$dir/out")" >>"$problems"
  grep -q ' start, pid ' "$dir"/prefix/drive_c/users/*/AppData/Local/QELMA/qelma.log ||
    echo "no server start in %LOCALAPPDATA%\QELMA\qelma.log" >>"$problems"
  timeout 120 wine "$win/bin/qelco.exe" quit >/dev/null 2>&1
  timeout 60 wine "$dir/with blank/qelma.exe" /unregister >"$dir/out" 2>&1 ||
    echo "/unregister failed: $(cat "$dir/out")" >>"$problems"
  for key in 'HKCR\QELMA.Application.1' "$classkey" "$libkey"; do
    wine reg query "$key" >/dev/null 2>&1 && echo "$key is still there" >>"$problems"
  done
  WINEPREFIX=$dir/prefix wineserver -k 2>/dev/null
  if [ -s "$problems" ]; then
    echo "FAIL registration"
    sed 's/^/    /' "$problems"
  else
    echo "PASS registration"
  fi
}

# ---- Other clients: Wine's cscript, an independent C++ client, qelco after a nested QUIT ----
# Each run leaves the simulator's log; after "quit" a simulator logs nothing but its "end".
served_after_quit() {  # log
  perl -ne 'if (/ qelma\[(\d+)\] (.*)$/) { if ($q{$1} && $2 ne "end") { print "after quit: $2\n" }
    $q{$1} = 1 if $2 eq "quit" }' "$1"
}

clients() {
  local dir=$work/clients problems=$work/clients/problems
  mkdir -p "$dir"
  clone "$dir/prefix"
  export WINEPREFIX=$dir/prefix QELMA_CLOCK_SCALE=0
  : >"$problems"
  local layout="$winroot\\examples\\junction.lay" log
  timeout 60 wine "$win/bin/qelma.exe" /register >"$dir/out" 2>&1 ||
    echo "/register failed: $(cat "$dir/out")" >>"$problems"
  # The scripts print one line per check; a statement that fails in a way the script did not
  # expect is silent under Wine's cscript, so the whole output is compared.
  for script in check.vbs check.js; do
    timeout 120 wine cscript //nologo "$winroot\\tests\\windows\\automation\\$script" "$layout" \
      >"$dir/$script.out" 2>&1 </dev/null
    tr -d '\r' <"$dir/$script.out" | diff -u --label "expected $script" --label "cscript $script" \
      "tests/windows/automation/$script.expected" - >>"$problems"
  done
  timeout 120 wine "$win/bin/qelma_probe.exe" "$layout" >"$dir/probe.out" 2>&1 </dev/null ||
    { echo "the C++ client:"; tr -d '\r' <"$dir/probe.out" | grep -v '^ok '; } >>"$problems"
  # qelco after a nested FILE ran QUIT: the same echo and status as on Linux, and each later
  # line fails (the system's text differs: see docs/windows.md) instead of being obeyed.
  timeout 120 wine "$win/bin/qelco.exe" file tests/windows/scripts/nested-quit.qel \
    >"$dir/nested.out" 2>"$dir/nested.err" </dev/null
  echo "status $?" >>"$dir/nested.out"
  mkdir -p "$dir/home" && chmod 700 "$dir/home"
  (
    export OLE_HOME=$dir/home
    "$lin/bin/qelma" /register >/dev/null
    "$lin/bin/qelco" file tests/windows/scripts/nested-quit.qel >"$dir/nested.linux" 2>/dev/null
    echo "status $?" >>"$dir/nested.linux"
    "$lin/bin/qelco" quit >/dev/null 2>&1
  )
  tr -d '\r' <"$dir/nested.out" | diff -u --label "linux nested QUIT" --label "wine nested QUIT" \
    "$dir/nested.linux" - >>"$problems"
  [ "$(tr -d '\r' <"$dir/nested.err" | grep -c '^Lookup of Method .* failed: ')" = 3 ] ||
    { echo "after the nested QUIT:"; cat "$dir/nested.err"; } >>"$problems"
  WINEPREFIX=$dir/prefix wineserver -k 2>/dev/null
  log=$(echo "$dir"/prefix/drive_c/users/*/AppData/Local/QELMA/qelma.log)
  served_after_quit "$log" >>"$problems"
  if [ -s "$problems" ]; then
    echo "FAIL clients"
    sed 's/^/    /' "$problems" | head -60
  else
    echo "PASS clients (cscript VBScript and JScript, a C++ client, qelco after a nested QUIT)"
  fi
}

# ---- 1. Unit tests -------------------------------------------------------------------------
# Left out under Wine: the system text of DISP_E_UNKNOWNNAME, which Wine lacks (it prints the
# fallback "Error 0x80020006"; Windows has its text). See docs/windows.md.
unit_filter=-ErrorText.KnownAndUnknownCodes
unit_run() {
  clone "$work/unit-prefix"
  WINEPREFIX=$work/unit-prefix timeout 300 wine "$win/bin/ole_tests.exe" \
    --gtest_filter="$unit_filter" >"$work/unit.out" 2>&1
  echo $? >"$work/unit.status"
  WINEPREFIX=$work/unit-prefix wineserver -k 2>/dev/null
}
unit_run &

# ---- 2. Worlds, in parallel ----------------------------------------------------------------
results=$work/worlds.txt
: >"$results"
registration >"$results.0-registration" &
clients >"$results.0-clients" &
for world in tests/windows/worlds/*.world; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_world "$world" >>"$results.$(basename "$world")" &
done
wait
cat "$results".* >"$results"
cat "$results"

unit_status=$(cat "$work/unit.status" 2>/dev/null || echo 1)
unit_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' "$work/unit.out")
unit_failed=$(sed -n 's/^ \([0-9]*\) FAILED TESTS\?$/\1/p' "$work/unit.out")
if [ "$unit_status" != 0 ]; then
  echo "FAIL unit tests (status $unit_status)"
  grep -E '^\[  FAILED  \]|Failure|Expected|Which is' "$work/unit.out" | head -40 | sed 's/^/    /'
else
  echo "PASS unit tests (${unit_passed:-0} under Wine)"
fi

worlds_passed=$(grep -c '^PASS' "$results")
worlds_failed=$(grep -c '^FAIL' "$results")
elapsed=$(($(date +%s) - start))
if [ "$unit_status" = 0 ] && [ "$worlds_failed" = 0 ] && [ "$worlds_passed" -gt 0 ]; then
  echo "windows tests: ${unit_passed:-0} unit tests and $worlds_passed worlds passed under Wine" \
    "in ${elapsed}s"
  exit 0
fi
echo "windows tests: FAILED: ${unit_failed:-0} unit tests and $worlds_failed of" \
  "$((worlds_passed + worlds_failed)) worlds failed under Wine (${elapsed}s)"
exit 1
