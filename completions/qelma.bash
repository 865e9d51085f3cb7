# bash completion for qelma: its words, with / or - as typed (both work, in any case),
# --json after /status, and stop or a file name after /record. Installed as
# share/bash-completion/completions/qelma.

_qelma() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} word
  if [[ $COMP_CWORD -eq 2 && ${COMP_WORDS[1],,} == [/-]status ]]; then
    COMPREPLY=($(compgen -W "--json" -- "$cur"))
    return 0
  fi
  if [[ $COMP_CWORD -eq 2 && ${COMP_WORDS[1],,} == [/-]record ]]; then
    COMPREPLY=($(compgen -W "stop" -- "$cur") $(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null || true
    return 0
  fi
  [[ $COMP_CWORD -eq 1 ]] || return 0
  local words="/register /unregister /view /status /record -Embedding --help"
  [[ $cur == -* ]] && words="-register -unregister -view -status -record -Embedding --help -h"
  for word in $words; do
    [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
  done
  return 0
}

complete -F _qelma qelma
