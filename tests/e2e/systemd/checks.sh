#!/bin/sh
# The checks of the test machine booted with systemd (busybox sh), run by
# volmira-e2e.service once the machine is up. Each says
# "VOLMIRA-E2E-CHECK: NAME PASS" or "... FAIL" and why; the last line is the
# verdict the host reads from the console, "VOLMIRA-E2E-RESULT: PASS" or
# "VOLMIRA-E2E-RESULT: FAIL NAME, ...". Exits with 0 only when all passed.
set -u
unit=volmira-record@any.service
state=/var/lib/volmira/any
env_file=/etc/volmira/record-any.env
# Debian's plugdev, and the range systemd takes its dynamic users from.
plugdev=46
dynamic_first=61184 dynamic_last=65519
# A bound against hanging only: the emulated machine can be slow.
bound=60

say() { echo "[checks $(cut -d' ' -f1 /proc/uptime)s] $*"; }
# Says why a check failed; a check's shell stops there.
why() { say "  $*"; return 1; }
now() { cut -d' ' -f1 /proc/uptime | cut -d. -f1; }
prop() { systemctl show -p "$1" --value "$unit"; }

# wait_for SECONDS COMMAND...: until the command succeeds, or false after SECONDS.
wait_for() {
  deadline=$(($(now) + $1))
  shift
  until "$@"; do
    [ "$(now)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# What volmira_e2e_read_recording says of a file: "read FILE NAME" prints one
# of its values (rows, ok, last_ok, end), nothing when the reader refused it.
read_value() { volmira_e2e_read_recording "$1" 2>/dev/null | sed -n "s/^$2=//p"; }
has_ok_rows() { [ "$(read_value "$1" ok)" -ge "$2" ] 2>/dev/null; }

# The recording files' names, one a line.
files() {
  for path in "$state"/*.csv; do
    [ -e "$path" ] && echo "${path##*/}"
  done
  true
}
# The file that is in `files` now and was not in $1.
new_file() {
  for name in $(files); do
    printf '%s\n' "$1" | grep -qxF "$name" || { echo "$name"; return; }
  done
}
new_file_with_ok_rows() {
  file=$(new_file "$1")
  [ -n "$file" ] && has_ok_rows "$state/$file" 3
}

start_recorder() {
  timeout "$bound" systemctl start "$unit" || why "systemctl start $unit failed"
}
stop_recorder() {
  timeout "$bound" systemctl stop "$unit" || why "systemctl stop $unit failed"
}
# The last lines the service said, for a check that failed.
tell_journal() {
  say "  journal of $unit:"
  journalctl -q -o cat -n 20 --no-pager -u "$unit" | sed 's/^/    /'
}

# ---- the machine ------------------------------------------------------------
# No modules.dep in the image: loaded in dependency order, before the service
# starts (its DeviceAllow=char-hidraw needs hid's major in /proc/devices).
for module in hid hid-generic uhid; do
  insmod "/modules/$module.ko" || { echo "VOLMIRA-E2E-RESULT: FAIL insmod $module"; exit 1; }
done
systemctl is-active -q systemd-udevd.service ||
  { echo "VOLMIRA-E2E-RESULT: FAIL systemd-udevd.service is not running"; exit 1; }
volmira-board-sim --in1 128 --in2 179 >/tmp/board-sim.log 2>&1 &
board=$!
say "systemd $(systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') up, board plugged in"

node_is_plugdev() {
  for node in /dev/hidraw*; do
    [ "$(stat -c %g:%a "$node" 2>/dev/null)" = "$plugdev:660" ] && return 0
  done
  return 1
}

# ---- 1: the service records as its dynamic user through the udev rule -------
check_records_as_dynamic_user() {
  wait_for "$bound" node_is_plugdev || why "no hidraw node of group plugdev, mode 0660"
  before=$(files)
  start_recorder || return 1
  wait_for "$bound" new_file_with_ok_rows "$before" || why "no file with 3 ok rows in $state"
  file=$(new_file "$before")
  say "  writes $state/$file"
  pid=$(prop MainPID)
  uid=$(awk '/^Uid:/ {print $2}' "/proc/$pid/status")
  groups=$(awk '/^Groups:/ {$1 = ""; print}' "/proc/$pid/status")
  owner=$(stat -c %u "$state/$file")
  say "  the recorder runs as uid $uid, groups$groups; the file is uid $owner's"
  [ "$uid" -ge $dynamic_first ] && [ "$uid" -le $dynamic_last ] ||
    why "uid $uid is not a dynamic user's ($dynamic_first-$dynamic_last)"
  [ "$(prop UID)" = "$uid" ] || why "systemd gave the unit uid $(prop UID), not $uid"
  printf ' %s ' "$groups" | grep -q " $plugdev " || why "the recorder is not in plugdev"
  [ "$owner" = "$uid" ] || why "the file belongs to uid $owner"
  last_ok=$(read_value "$state/$file" last_ok)
  [ "$last_ok" = 128,179 ] || why "the last ok row holds $last_ok, not the board's 128,179"
}

# ---- 2: systemctl stop ends it with 0 and a whole file -----------------------
check_stop() {
  # The file the check before left being written: the newest.
  file=$(cd "$state" && ls -t -- *.csv | head -n1)
  stop_recorder || return 1
  result=$(prop Result) code=$(prop ExecMainCode) status=$(prop ExecMainStatus)
  say "  Result=$result ExecMainCode=$code ExecMainStatus=$status"
  # ExecMainCode 1 is CLD_EXITED: the recorder exited by itself, not by a signal.
  [ "$result" = success ] && [ "$code" = 1 ] && [ "$status" = 0 ] || why "not a clean exit with 0"
  end=$(read_value "$state/$file" end) rows=$(read_value "$state/$file" rows)
  say "  $file: $rows rows, $end"
  [ "$end" = whole ] || why "$file is not whole: ${end:-the reader refused it}"
  [ "$(tail -c 1 "$state/$file" | od -An -c | tr -d ' ')" = '\n' ] || why "$file does not end a line"
}

# ---- 3: kill -9 restarts it 10 s later into a new file -----------------------
auto_restarting() { [ "$(prop SubState)" = auto-restart ]; }
restarted() { [ "$(prop ActiveState)" = active ] && [ "$(prop MainPID)" != "$killed" ] && [ "$(prop MainPID)" != 0 ]; }
check_kill_restarts() {
  before=$(files)
  start_recorder || return 1
  wait_for "$bound" new_file_with_ok_rows "$before" || why "no new file with 3 ok rows"
  first=$(new_file "$before")
  restarts=$(prop NRestarts)
  killed=$(prop MainPID)
  before=$(files)
  kill -9 "$killed"
  # systemd keeps the unit in auto-restart for RestartSec: 10 s to see it.
  wait_for "$bound" auto_restarting || why "the unit did not wait to restart ($(prop ActiveState)/$(prop SubState))"
  exited=$(prop ExecMainExitTimestampMonotonic)
  say "  killed: Result=$(prop Result) ExecMainCode=$(prop ExecMainCode) ExecMainStatus=$(prop ExecMainStatus)"
  # ExecMainCode 2 is CLD_KILLED.
  [ "$(prop Result)" = signal ] && [ "$(prop ExecMainCode)" = 2 ] && [ "$(prop ExecMainStatus)" = 9 ] ||
    why "systemd did not see the recorder killed by signal 9"
  wait_for "$bound" restarted || why "not restarted"
  started=$(prop ExecMainStartTimestampMonotonic)
  gap=$(((started - exited) / 1000))
  say "  restarted $gap ms after the kill, NRestarts $restarts -> $(prop NRestarts)"
  [ "$gap" -ge 10000 ] || why "restarted sooner than RestartSec=10s"
  [ "$(prop NRestarts)" = $((restarts + 1)) ] || why "NRestarts did not count the restart"
  wait_for "$bound" new_file_with_ok_rows "$before" || why "no new file with 3 ok rows after the restart"
  second=$(new_file "$before")
  say "  $first before the kill ($(read_value "$state/$first" rows) rows, $(read_value "$state/$first" end)), $second after it"
  # The killed file is the reader's whole or with its last line cut.
  case $(read_value "$state/$first" end) in
    whole | last-line-cut) ;;
    *) why "the reader refuses $first" ;;
  esac
  # Started again on the same day, it goes on in the day's next number.
  day=${first#volmira-} day=${day%%.*}
  number=${first#volmira-"$day"} number=${number%.csv} number=${number#.}
  [ "$second" = "volmira-$day.$((${number:-0} + 1)).csv" ] ||
    [ "$second" = "volmira-$(date -u +%F).csv" ] || why "$second is not the day's next file after $first"
  stop_recorder
}

# ---- 4: the MQTT drop-in, to a broker and to one over TLS -------------------
heard_ok_states() { grep -c '"status":"ok"' "$1"; }
# check_publishes NAME URL: three ok states of the recording service reach a
# subscriber of volmira/NAME/state on the broker's plain listener.
check_publishes() {
  name=$1 url=$2 heard=/tmp/heard-$1.txt
  echo "VOLMIRA_MQTT_ARGS=--mqtt $url --name $name" >"$env_file"
  mosquitto_sub -h 127.0.0.1 -p 1883 -q 1 -t "volmira/$name/state" -C 3 -W "$bound" >"$heard" 2>&1 &
  subscriber=$!
  start_recorder || { kill "$subscriber"; return 1; }
  heard_status=0
  wait "$subscriber" || heard_status=$?
  stop_recorder
  say "  heard on volmira/$name/state:"
  sed 's/^/    /' "$heard"
  [ "$heard_status" = 0 ] && [ "$(heard_ok_states "$heard")" = 3 ] ||
    why "the subscriber did not hear 3 ok states (exit $heard_status)"
  [ "$(prop Result)" = success ] || why "Result=$(prop Result) after the stop"
}
mqtt_drop_in=/etc/systemd/system/volmira-record@.service.d/mqtt.conf
install_mqtt_drop_in() {
  # As the drop-in's own words say.
  mkdir -p "$(dirname $mqtt_drop_in)" /etc/volmira
  cp /usr/share/doc/volmira-cli/volmira-record-mqtt.conf "$mqtt_drop_in"
  systemctl daemon-reload
  prop DropInPaths | grep -q "$mqtt_drop_in" || why "systemd does not read $mqtt_drop_in"
  timeout "$bound" systemctl start volmira-e2e-broker.service || why "the broker did not start"
}
check_mqtt() { check_publishes e2e-plain mqtt://127.0.0.1:1883; }
# The broker's CA is only in the system's store (/etc/ssl/certs), and no
# --ca-file is given.
check_mqtts() { check_publishes e2e-tls mqtts://localhost:8883; }

# ---- the verdict --------------------------------------------------------------
failed=""
# Each check runs in a shell of its own that stops at its first failed step.
run_check() {
  name=$1
  say "check $name"
  (set -e; "$2")
  if [ $? = 0 ]; then
    echo "VOLMIRA-E2E-CHECK: $name PASS"
  else
    tell_journal
    echo "VOLMIRA-E2E-CHECK: $name FAIL"
    failed="${failed:+$failed, }$name"
  fi
}
run_check records-as-dynamic-user check_records_as_dynamic_user
run_check stop-exits-0-whole-file check_stop
run_check kill-9-restarts-after-10s check_kill_restarts
(set -e; install_mqtt_drop_in)
if [ $? = 0 ]; then
  run_check mqtt-drop-in check_mqtt
  run_check mqtts-system-ca check_mqtts
else
  echo "VOLMIRA-E2E-CHECK: mqtt-drop-in FAIL"
  failed="${failed:+$failed, }mqtt-drop-in"
fi
kill "$board"
if [ -z "$failed" ]; then
  echo "VOLMIRA-E2E-RESULT: PASS"
  exit 0
fi
say "failed units: $(systemctl --failed --plain --no-legend | awk '{print $1}' | tr '\n' ' ')"
echo "VOLMIRA-E2E-RESULT: FAIL $failed"
exit 1
