# bash completion for qelco-test: its options, the values some of them take, and scenario
# scripts (.qel) and folders for the paths (a recording, .jsonl, after --from-record). Installed as
# share/bash-completion/completions/qelco-test; source it to try it from the tree.

_qelco_test_options="-j --jobs -k --last-failed --lf --failed-first --ff --shard --durations
--repeat --list --junit --html --update --real-time --timeout --view --pause-on-failure --watch
--isolate --coverage --coverage-html --fail-under --merge-coverage --from-record --strict
--explore --depth --out -o -h --help"

# Files whose names end in one of the suffixes given after $1, and folders.
_qelco_test_files() {
  local cur=$1 name suffix
  shift
  local IFS=$'\n'
  for name in $(compgen -f -- "$cur"); do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    for suffix in "$@"; do
      if [[ $name == *"$suffix" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done
  compopt -o filenames 2>/dev/null || true
}

_qelco_test() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -j | --jobs | --repeat | --timeout | --shard | -k | --depth)
      return 0
      ;;
    --junit | --html | --coverage | --coverage-html | -o | --out)
      COMPREPLY=($(compgen -f -- "$cur"))
      compopt -o filenames 2>/dev/null || true
      return 0
      ;;
    --explore)
      _qelco_test_files "$cur" .lay
      return 0
      ;;
    --durations)
      _qelco_test_files "$cur" .xml .qelco-test-state
      return 0
      ;;
    --from-record)
      _qelco_test_files "$cur" .jsonl
      return 0
      ;;
    --fail-under)
      COMPREPLY=($(compgen -W "routes= switches= tracks= signals= exits= relays= all=" -- "$cur"))
      compopt -o nospace 2>/dev/null || true
      return 0
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$_qelco_test_options" -- "$cur"))
    return 0
  fi
  _qelco_test_files "$cur" .qel
  return 0
}

complete -F _qelco_test qelco-test
