#!/usr/bin/env bash
# volmira-cli's bash completion, loaded into bash as bash-completion loads it
# and asked as a TAB would ask it: the commands, each command's options as the
# program's own --help assigns them, and --board's values from `list`.
#
# Usage: bash_completion_test.sh <completion file> <built volmira-cli>
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

completion=$1
program=$2
scratch_folder

# shellcheck source=/dev/null
. "$completion"
complete -p volmira-cli >/dev/null || give_up "$completion does not register a completion for volmira-cli"

# completions <word>...: what TAB offers after these words, the last being the
# one under the cursor, sorted, on one line. The words are split as bash
# splits them, "--board=x" as "--board" "=" "x".
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _volmira_cli volmira-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

# A stand-in for volmira-cli whose list shows two boards, one of unknown
# instance and one in a USB socket, in the program's
# "PATH INSTANCE input=N output=N [usb:PORT]" form.
lister=$work/volmira-cli
cat >"$lister" <<'STUB'
#!/bin/sh
[ "$1" = list ] || exit 2
echo "/dev/hidraw3 0003:0925:1234.000B input=9 output=9 usb:1-1.4"
echo "/dev/hidraw5 - input=9 output=9"
STUB
chmod +x "$lister"

# words, the last one under the cursor | what TAB must offer
cases=(
  "$program rec|record"
  "$program |list mqtt read record"
  "$program mqtt |forget"
  "$program --name g1 mqtt f|forget"
  "$program mqtt forget --n|--name"
  "$program mqtt forget --mqtt mqtt://h --|--allow-insecure --ca-file --cert --discovery-prefix --help --key --mqtt --name --password-file --topic-prefix --username --version"
  "$program r|read record"
  "$program list --|--help --version"
  "$program read --|--board --default-setup --help --outputs --setup --version"
  "$program --setup boiler.toml rea|read"
  "$program list --set|"
  "$program --board sim: rea|read"
  "$program record --o|--output --outputs --overwrite"
  "$program record --split |daily"
  "$program record --qos |0 1"
  "$program read --board s|sim:"
  "$lister read --board |/dev/hidraw3 /dev/hidraw5 0003:0925:1234.000B any sim: usb:1-1.4"
  "$lister read --board = /dev/|/dev/hidraw3 /dev/hidraw5"
  "$lister read --board =|/dev/hidraw3 /dev/hidraw5 0003:0925:1234.000B any sim: usb:1-1.4"
  "$lister --board = sim: re|read record"
)
for row in "${cases[@]}"; do
  line=${row%%|*}
  want=${row#*|}
  read -r -a words <<<"$line"
  # A line that ends in a space completes an empty word.
  [[ $line == *" " ]] && words+=("")
  got=$(completions "${words[@]}")
  [ "$got" = "$want" ] || fail "'${line#"$work"/}<TAB>' offers [$got], expected [$want]"
done

# record takes every option; after "record --" TAB offers each long option the
# program's --help lists, and no other.
help_options=$("$program" --help | sed -nE 's/^ {1,6}(-.*)/\1/p' | sed -E 's/  .*//' |
  grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- --help-all | sort -u | paste -sd ' ')
offered=$(completions "$program" record --)
[ "$offered" = "$help_options" ] ||
  fail "'record --<TAB>' offers [$offered], --help lists [$help_options]"

finish "volmira-cli completes its commands, options and boards"
