#!/usr/bin/env bash
# The recording service as an install lays it down: installs the built tree
# into a scratch prefix, checks that the unit runs volmira-cli from that
# prefix with a command line it takes, writing into its own state directory,
# and has systemd-analyze verify it (which also checks that the program exists
# and is executable) and rate its sandbox; and that the MQTT drop-in it ships
# opens that sandbox to the network, which the unit alone keeps closed.
#
# Usage: systemd_unit_test.sh <build folder> <scratch folder> <volmira-cli built: 0|1>
#
# Where the build has no volmira-cli yet, a stub stands at the path the unit
# names, so that the rest is still checked; the test says so.
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

build_dir=$1
work=$2
expect_cli=$3
unit_name=volmira-record@.service
# systemd-analyze security rates the sandbox from 0 (tight) to 10 (none). This
# is where the unit stands: dropping DynamicUser, the empty capability set, the
# system call filter, the device policy or ProtectHome each takes it over, so
# loosening the sandbox has to be a deliberate change here too.
max_exposure=1.5

fresh_folder "$work"
prefix=$work/usr
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  give_up "cmake --install into $prefix failed" "$work/install.log"

unit=$prefix/lib/systemd/system/$unit_name
[ -f "$unit" ] || give_up "the install has no $unit"
[ "$(stat -c %a "$unit")" = 644 ] || fail "$unit has mode $(stat -c %a "$unit"), expected 644"

# Last setting wins in systemd, so read the last line of each.
setting() { sed -n "s/^$1=//p" "$unit" | tail -n1; }

# A word "$NAME" or "${NAME}" is the variable's value split into words, as
# systemd does; the unit's own Environment= gives the value an instance has
# without an EnvironmentFile.
default_of() { sed -n "s/^Environment=$1=//p" "$unit" | tail -n1; }
read -r -a written <<<"$(setting ExecStart)"
command=()
for word in "${written[@]}"; do
  if [[ $word =~ ^\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?$ ]]; then
    read -r -a value <<<"$(default_of "${BASH_REMATCH[1]}")"
    command+=("${value[@]}")
  else
    command+=("$word")
  fi
done
program=$prefix/bin/volmira-cli
[ "${command[0]:-}" = "$program" ] ||
  fail "ExecStart runs '${command[0]:-}', expected volmira-cli of the install prefix, $program"

# The sandbox leaves only the state directory writable, so the CSV files have
# to go there: -o must name a file right inside /var/lib/<StateDirectory>.
output=""
for i in "${!command[@]}"; do
  if [ "${command[i]}" = -o ] && [ $((i + 1)) -lt ${#command[@]} ]; then output=${command[i + 1]}; fi
done
state_directory=$(setting StateDirectory)
if [ -z "$output" ]; then
  fail "ExecStart has no -o FILE"
elif [ -z "$state_directory" ]; then
  fail "no StateDirectory"
elif [ "$(dirname "$output")" != "/var/lib/$state_directory" ]; then
  fail "ExecStart writes $output, outside the state directory /var/lib/$state_directory"
fi

# --- A board by its USB socket ----------------------------------------------
# systemd turns each '-' of an instance name into '/' for %I, so the instance
# for --board usb:1-1.4 is written with systemd-escape, as docs/command-line.md
# does; %i, in the state directory and the file names, keeps the escaped form.
port_board=usb:1-1.4
port_instance=$(systemd-escape "$port_board")
[ "$port_instance" = 'usb:1\x2d1.4' ] ||
  fail "systemd-escape $port_board gives $port_instance, not the usb:1\\x2d1.4 the docs show"
[ "$(systemd-escape --unescape "$port_instance")" = "$port_board" ] ||
  fail "%I of volmira-record@$port_instance.service is not $port_board"
[ "$(systemd-escape --unescape "$port_board")" != "$port_board" ] ||
  fail "%I of volmira-record@$port_board.service is $port_board: the docs' systemd-escape is not needed"
status=0
systemd-analyze verify --man=no "$unit:volmira-record@$port_instance.service" \
  >"$work/verify-port.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/verify-port.log" ]; then
  fail "systemd-analyze verify as volmira-record@$port_instance.service (exit $status): $(cat "$work/verify-port.log")"
fi

# run_instance <instance name>: the recorder must take the unit's command line
# as it is: run it once, for one row, with %I and %i filled in as systemd
# would and /var/lib moved here.
run_instance() {
  local instance=$1 board state args=() word status=0
  board=$(systemd-escape --unescape "$instance")
  state=$work/state-$2
  for word in "${command[@]:1}"; do
    word=${word//%I/$board}
    word=${word//%i/$instance}
    args+=("${word/#\/var\/lib\//$state/}")
  done
  mkdir -p "$state/${state_directory//%i/$instance}"
  "$program" "${args[@]}" --count 1 >"$work/record-$2.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] ||
    fail "volmira-cli ${args[*]} --count 1 exited with $status: $(cat "$work/record-$2.log")"
  daily_files=$(find "$state" -name 'volmira-????-??-??.csv' | wc -l)
  [ "$daily_files" -eq 1 ] || fail "the unit's command line wrote $daily_files daily files under $state"
}

if [ "$expect_cli" = 1 ]; then
  [ -x "$program" ] || fail "the install has no executable $program"
  # No board has this identity, nor is one likely in this socket, so a board
  # plugged in here is left alone.
  run_instance 0003:0000:0000.0000 identity
  run_instance "$(systemd-escape usb:99-9.9)" port
  # Without systemd-escape the recorder is told why it cannot take the name.
  status=0
  "$program" read --board "$(systemd-escape --unescape "$port_board")" >"$work/read-port.log" 2>&1 ||
    status=$?
  if [ "$status" -ne 2 ] || ! grep -q 'systemd-escape' "$work/read-port.log"; then
    fail "--board usb:1/1.4 exited with $status: $(cat "$work/read-port.log")"
  fi
else
  echo "SKIP: this build has no volmira-cli; a stub stands at $program for the checks below"
  mkdir -p "$prefix/bin"
  printf '#!/bin/sh\nexit 0\n' >"$program"
  chmod 755 "$program"
fi

# verify exits with 0 on unknown settings and bad values too, with a warning:
# any output fails the test.
status=0
# The manual page Documentation= names must be the one the install put down.
MANPATH=$prefix/share/man systemd-analyze verify --man=yes "$unit" >"$work/verify.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ] || [ -s "$work/verify.log" ]; then
  fail "systemd-analyze verify (exit $status): $(cat "$work/verify.log")"
fi

systemd-analyze security --offline=yes "$unit" >"$work/security.log" 2>&1 || true
# The arrow in front of this line depends on the locale.
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.log")
if [ -z "$exposure" ]; then
  fail "systemd-analyze security gave no exposure level: $(cat "$work/security.log")"
elif awk -v e="$exposure" -v m="$max_exposure" 'BEGIN { exit !(e > m) }'; then
  cat "$work/security.log" >&2
  fail "sandbox exposure $exposure is over $max_exposure"
fi

# --- MQTT: off and closed unless set up --------------------------------------
# Each instance may have an environment file and a password; without them it
# starts as before: the file is optional, and the credential has a default.
[ "$(setting EnvironmentFile)" = "-/etc/volmira/record-%i.env" ] ||
  fail "EnvironmentFile is '$(setting EnvironmentFile)', expected an optional -/etc/volmira/record-%i.env"
credential=$(setting LoadCredential)
[ "${credential%%:*}" = mqtt-password ] || fail "LoadCredential is '$credential', expected mqtt-password:..."
[ -n "$(sed -n 's/^SetCredential=mqtt-password:\(.\+\)$/\1/p' "$unit")" ] ||
  fail "no SetCredential=mqtt-password: default: a missing password file would fail the start"

dropin=$prefix/share/doc/volmira-cli/volmira-record-mqtt.conf
if [ ! -f "$dropin" ]; then
  fail "the install has no $dropin"
else
  [ "$(stat -c %a "$dropin")" = 644 ] || fail "$dropin has mode $(stat -c %a "$dropin")"
  # systemd reads a drop-in folder beside the unit it is given, as it would
  # /etc/systemd/system/volmira-record@.service.d.
  opened=$work/with-mqtt
  mkdir -p "$opened/$unit_name.d"
  cp "$unit" "$opened/$unit_name"
  cp "$dropin" "$opened/$unit_name.d/mqtt.conf"
  status=0
  systemd-analyze verify --man=no "$opened/$unit_name" >"$work/verify-mqtt.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/verify-mqtt.log" ]; then
    fail "systemd-analyze verify with the drop-in (exit $status): $(cat "$work/verify-mqtt.log")"
  fi
  systemd-analyze security --offline=yes "$opened/$unit_name" >"$work/security-mqtt.log" 2>&1 || true
  # The descriptions, not the marks in front of them, which depend on the locale.
  for closed in "cannot allocate Internet sockets" "blocks all IP address ranges"; do
    grep -q "$closed" "$work/security.log" || fail "the unit does not say '$closed'"
    ! grep -q "$closed" "$work/security-mqtt.log" || fail "with the drop-in, still '$closed'"
  done
  grep -q "may allocate Internet sockets" "$work/security-mqtt.log" ||
    fail "the drop-in does not open Internet sockets: $(cat "$work/security-mqtt.log")"
fi

finish "unit checks passed (exposure $exposure)"
