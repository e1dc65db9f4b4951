#!/usr/bin/env bash
# The recording service as an install lays it down: installs the built tree
# into a scratch prefix, checks that the unit runs volmira-cli from that
# prefix with a command line it takes, writing into its own state directory,
# and has systemd-analyze verify it (which also checks that the program exists
# and is executable) and rate its sandbox.
#
# Usage: systemd_unit_test.sh <build folder> <scratch folder> <volmira-cli built: 0|1>
#
# Where the build has no volmira-cli yet, a stub stands at the path the unit
# names, so that the rest is still checked; the test says so.
set -euo pipefail

build_dir=$1
work=$2
expect_cli=$3
unit_name=volmira-record@.service
# systemd-analyze security rates the sandbox from 0 (tight) to 10 (none). This
# is where the unit stands: dropping DynamicUser, the empty capability set, the
# system call filter, the device policy or ProtectHome each takes it over, so
# loosening the sandbox has to be a deliberate change here too.
max_exposure=1.5

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/usr
if ! cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install into $prefix failed" >&2
  exit 1
fi

unit=$prefix/lib/systemd/system/$unit_name
if [ ! -f "$unit" ]; then
  echo "FAIL: the install has no $unit" >&2
  exit 1
fi
[ "$(stat -c %a "$unit")" = 644 ] || fail "$unit has mode $(stat -c %a "$unit"), expected 644"

# Last setting wins in systemd, so read the last line of each.
setting() { sed -n "s/^$1=//p" "$unit" | tail -n1; }

read -r -a command <<<"$(setting ExecStart)"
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

if [ "$expect_cli" = 1 ]; then
  [ -x "$program" ] || fail "the install has no executable $program"
  # The recorder must take the unit's command line as it is: run it once, for
  # one row, with %I and %i filled in as systemd would and /var/lib moved
  # here. No board has this identity, so a board plugged in here is left alone.
  instance=0003:0000:0000.0000
  state=$work/state
  args=()
  for word in "${command[@]:1}"; do
    word=${word//%I/$instance}
    word=${word//%i/$instance}
    args+=("${word/#\/var\/lib\//$state/}")
  done
  mkdir -p "$state/${state_directory//%i/$instance}"
  status=0
  "$program" "${args[@]}" --count 1 >"$work/record.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] ||
    fail "volmira-cli ${args[*]} --count 1 exited with $status: $(cat "$work/record.log")"
  written=$(find "$state" -name 'volmira-????-??-??.csv' | wc -l)
  [ "$written" -eq 1 ] || fail "the unit's command line wrote $written daily files under $state"
else
  echo "SKIP: this build has no volmira-cli; a stub stands at $program for the checks below"
  mkdir -p "$prefix/bin"
  printf '#!/bin/sh\nexit 0\n' >"$program"
  chmod 755 "$program"
fi

# verify exits with 0 on unknown settings and bad values too, with a warning:
# any output fails the test.
status=0
systemd-analyze verify --man=no "$unit" >"$work/verify.log" 2>&1 || status=$?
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

[ "$failures" -eq 0 ] || exit 1
echo "unit checks passed (exposure $exposure)"
