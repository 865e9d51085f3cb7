# bash completion for qelco: command words with their short forms, the options, the keyword
# arguments, the TRAIN options, and file names after FILE and LOAD (scripts and layouts first).
# Installed as share/bash-completion/completions/qelco; source it to try it from the tree.

_qelco_verbs="acceptco aspect a autopilot auto cancel c exit x file fleet fsd halt initiate i
kill load l occupy o panel quit relay reverse route r shell showstops speed switch sw w train
unfleet vacate v verify wait window"

# Adds to COMPREPLY each candidate that starts with $1 ignoring letter case, spelled in the
# case the user began with (commands and keywords are matched ignoring case).
_qelco_match() {
  local cur=$1 word
  shift
  local lower=${cur,,}
  for word in "$@"; do
    [[ ${word,,} == "$lower"* ]] || continue
    if [[ $cur == [[:lower:]]* ]]; then
      COMPREPLY+=("${word,,}")
    elif [[ $cur == [[:upper:]]* ]]; then
      COMPREPLY+=("${word^^}")
    else
      COMPREPLY+=("$word")
    fi
  done
}

# Scripts (.qel), layouts (.lay) and folders; any file when none of those match.
_qelco_files() {
  local cur=$1 name
  local IFS=$'\n'
  for name in $(compgen -f -- "$cur"); do
    if [[ -d $name || ${name,,} == *.qel || ${name,,} == *.lay ]]; then
      COMPREPLY+=("$name")
    fi
  done
  [[ ${#COMPREPLY[@]} -gt 0 ]] || COMPREPLY=($(compgen -f -- "$cur"))
  compopt -o filenames 2>/dev/null || true
}

# TRAIN options after the start track: NAME= and then the values the simulator knows. bash
# splits "PANEL=MI" into PANEL, = and MI, so the option name is the word before the "=".
_qelco_train_option() {
  local cur=$1 prev=$2 before=$3
  local name=
  if [[ $cur == "=" ]]; then
    name=$prev
    cur=
  elif [[ $prev == "=" ]]; then
    name=$before
  fi
  case ${name^^} in
    PANEL) _qelco_match "$cur" MIN REST HIDE ;;
    CONTROLMODE) _qelco_match "$cur" AUTO MANUAL ;;
    SPEED | ID) ;;
    *)
      _qelco_match "$cur" SPEED= PANEL= ID= CONTROLMODE=
      compopt -o nospace 2>/dev/null || true
      ;;
  esac
}

_qelco() {
  COMPREPLY=()
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]}
  if [[ $cword -eq 1 ]]; then
    if [[ $cur == -* ]]; then
      _qelco_match "$cur" --help --version -h
    else
      _qelco_match "$cur" $_qelco_verbs
    fi
    return 0
  fi
  local verb=${COMP_WORDS[1],,}
  case $verb,$((cword - 1)) in
    file,1 | load,1 | l,1) _qelco_files "$cur" ;;
    cancel,1 | c,1 | kill,1) _qelco_match "$cur" ALL ;;
    switch,1 | sw,1 | w,1) _qelco_match "$cur" NALL ;;
    switch,2 | sw,2 | w,2) [[ ${prev,,} == nall ]] || _qelco_match "$cur" N R ;;
    switch,3 | sw,3 | w,3) _qelco_match "$cur" HOLD ;;
    fsd,2) _qelco_match "$cur" HIDE ;;
    panel,2) _qelco_match "$cur" MIN REST HIDE ;;
    autopilot,2 | auto,2) _qelco_match "$cur" OFF ;;
    showstops,1) _qelco_match "$cur" always never tripping ;;
    window,1) _qelco_match "$cur" maximize minimize restore ;;
    train,1) ;;
    train,*) _qelco_train_option "$cur" "$prev" "${COMP_WORDS[cword - 2]}" ;;
  esac
  return 0
}

complete -F _qelco qelco
