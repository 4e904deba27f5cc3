#!/bin/bash
# Runs synova on pipes with the answers of an answers file, giving each
# answer only once the program shows the text it waits behind.
# Usage: drive.sh ANSWERS [PROGRAM [ARGUMENT...]]
#        (PROGRAM defaults to synova; the arguments are given to it)
set -u
answers=$1 program=${2:-synova}
shift $(($# < 2 ? $# : 2))
coproc SYNOVA { exec "$program" "$@"; }
pid=$SYNOVA_PID
exec {from}<&"${SYNOVA[0]}" {to}>&"${SYNOVA[1]}"

# Copies the program's output until it ends with the text; fails at the
# end of the output.
wait_for() {
  local seen="" c
  while [[ $seen != *"$1" ]]; do
    IFS= read -r -N 1 -u "$from" c || return 1
    printf '%s' "$c"
    seen+=$c
  done
}

# An answer line is TEXT => key K, or TEXT => line WORDS. Blanks before
# the => are left out of TEXT; in it \n stands for a line end, \s a blank.
while IFS= read -r entry; do
  case $entry in '' | '#'*) continue ;; esac
  text=${entry% => *} answer=${entry##* => }
  text=${text%"${text##*[! ]}"} nl=$'\n'
  text=${text//\\n/$nl} text=${text//\\s/ }
  wait_for "$text" || break
  case $answer in
    key\ ?) printf '%s' "${answer#key }" >&"$to"
            printf '<%s>' "${answer#key }" ;;
    line)   printf '\n' >&"$to"
            printf '<Enter>\n' ;;
    line\ *) printf '%s\n' "${answer#line }" >&"$to"
             printf '%s\n' "${answer#line }" ;;
  esac
done < "$answers"
exec {to}>&-
cat <&"$from"
wait "$pid"
printf '\n[exit status %d]\n' "$?"
