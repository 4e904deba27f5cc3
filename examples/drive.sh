#!/bin/bash
# Runs synova on pipes with the answers of an answers file, giving each
# answer only once the program shows the text it waits behind. When the
# program waits for something the answers do not give, or the answers
# run out before it ends, its input is closed (it then ends as at the end
# of its input) and the script fails with a message.
# Usage: drive.sh ANSWERS [PROGRAM [ARGUMENT...]]
#        (PROGRAM defaults to synova; the arguments are given to it)
set -u
answers=$1 program=${2:-synova}
shift $(($# < 2 ? $# : 2))
coproc SYNOVA { exec "$program" "$@"; }
pid=$SYNOVA_PID
exec {from}<&"${SYNOVA[0]}" {to}>&"${SYNOVA[1]}"
# Only $to keeps the program's input open from here on.
eval "exec ${SYNOVA[1]}>&-"

# True when the program sleeps, as it does waiting for its input (while
# it trains it runs).
asleep() {
  local stat
  IFS= read -r stat 2>/dev/null < "/proc/$pid/stat" || return 1
  stat=${stat##*) }
  [[ $stat == S* ]]
}

# Copies the program's output until it ends with the text. Fails at the
# end of the output (1), or when the program has said nothing for a
# second and sleeps with nothing more to say (2): it waits for input.
wait_for() {
  local seen="" c
  while [[ $seen != *"$1" ]]; do
    if IFS= read -r -N 1 -t 1 -u "$from" c; then
      printf '%s' "$c"
      seen+=$c
    elif (( $? <= 128 )); then
      return 1
    else
      printf '%s' "$c"
      seen+=$c
      if asleep && ! read -r -t 0 -u "$from"; then return 2; fi
    fi
  done
}

# Ends the program's input, copies the rest of its output and its status.
finish() {
  exec {to}>&-
  cat <&"$from"
  wait "$pid"
  printf '\n[exit status %d]\n' "$?"
}

fail() {
  finish
  printf 'drive.sh: %s\n' "$1" >&2
  exit 1
}

# An answer line is TEXT => key K, or TEXT => line WORDS. Blanks before
# the => are left out of TEXT; in it \n stands for a line end, \s a blank.
while IFS= read -r entry; do
  case $entry in '' | '#'*) continue ;; esac
  shown=${entry% => *} answer=${entry##* => }
  shown=${shown%"${shown##*[! ]}"} nl=$'\n'
  text=${shown//\\n/$nl} text=${text//\\s/ }
  wait_for "$text"
  case $? in
    1) fail "the program ended before it showed: $shown" ;;
    2) fail "the program waits for what $answers does not give: $shown" ;;
  esac
  case $answer in
    key\ ?) printf '%s' "${answer#key }" >&"$to"
            printf '<%s>' "${answer#key }" ;;
    line)   printf '\n' >&"$to"
            printf '<Enter>\n' ;;
    line\ *) printf '%s\n' "${answer#line }" >&"$to"
             printf '%s\n' "${answer#line }" ;;
  esac
done < "$answers"
# The program should end of itself now; if it waits instead, the answers
# ran out.
wait_for $'\x01never shown'
[ $? -eq 2 ] && fail "the program asks for more than $answers holds"
finish
