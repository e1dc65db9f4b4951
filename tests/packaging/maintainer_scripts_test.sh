#!/usr/bin/env bash
# The packages' postinst and postrm: volmira-udev's tell udev about its rule,
# volmira-cli's tell systemd about its unit. They must never fail the install
# or the removal, whether udevadm and systemctl are missing, fail or work; they
# must only ask udev to reload where udev runs (its control socket exists) and
# systemd where it is the running init (/run/systemd/system exists); each asks
# only its own; and they never enable or start anything.
#
# Each case runs in a private mount namespace with its own /run, once for each
# of: neither running, udev only, systemd only, both. Where namespaces are not
# allowed, the cases run once against this machine's /run, and say so.
#
# Usage: maintainer_scripts_test.sh <packaging/debian folder>
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

scripts=$1
scratch_folder

# A socket to stand for udevd's control socket: made once, bound in where
# udev is to run. Only its type matters to the scripts.
socket=$work/control
if command -v python3 >/dev/null 2>&1; then
  python3 -c "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" "$socket" || true
fi

# Runs "$@" with /run set up as $1 says ("udev", "systemd", both, or neither).
# shellcheck disable=SC2016 # expanded by the inner shell
in_run_state='
  mount -t tmpfs volmira-test-run /run || exit 97
  case $1 in *udev*)
    mkdir /run/udev && : >/run/udev/control && mount --bind "$2" /run/udev/control ;;
  esac
  case $1 in *systemd*) mkdir -p /run/systemd/system ;; esac
  shift 2
  exec "$@"'
namespace=()
if [ -S "$socket" ]; then
  for candidate in "unshare --mount" "unshare --mount --map-root-user"; do
    read -r -a try <<<"$candidate"
    if "${try[@]}" sh -c "$in_run_state" sh "udev systemd" "$socket" \
      test -S /run/udev/control >/dev/null 2>&1; then
      namespace=("${try[@]}")
      break
    fi
  done
fi
if [ ${#namespace[@]} -gt 0 ]; then
  run_states=(neither udev systemd "udev systemd")
else
  host_state=""
  [ -S /run/udev/control ] && host_state="udev"
  [ -d /run/systemd/system ] && host_state="$host_state systemd"
  run_states=("host:$host_state")
  echo "NOTE: no private mount namespace here; only this machine's state ($host_state) is covered"
fi

# package/script | argument dpkg passes | who should be told, where it runs
cases=(
  "volmira-udev/postinst|configure|udev"
  "volmira-udev/postinst|abort-upgrade|"
  "volmira-udev/postrm|remove|udev"
  "volmira-udev/postrm|purge|udev"
  "volmira-udev/postrm|upgrade|"
  "volmira-udev/postrm|abort-install|"
  "volmira-cli/postinst|configure|systemd"
  "volmira-cli/postinst|abort-upgrade|"
  "volmira-cli/postrm|remove|systemd"
  "volmira-cli/postrm|purge|systemd"
  "volmira-cli/postrm|upgrade|"
  "volmira-cli/postrm|abort-install|"
)
# absent: neither tool on PATH; failing: both exit 1; working: both exit 0
tool_kinds=(absent failing working)

for row in "${cases[@]}"; do
  IFS='|' read -r script argument told <<<"$row"
  for state in "${run_states[@]}"; do
    for kind in "${tool_kinds[@]}"; do
      label="$script $argument, running: ${state:-nothing}, tools $kind"
      bin=$work/bin-$kind
      log=$work/calls.log
      rm -rf "$bin" "$log"
      mkdir -p "$bin"
      if [ "$kind" != absent ]; then
        status=0
        [ "$kind" = failing ] && status=1
        for tool in udevadm systemctl; do
          printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit %d\n' "$tool" "$log" "$status" >"$bin/$tool"
          chmod +x "$bin/$tool"
        done
      fi

      run=(env -i PATH="$bin" /bin/sh -e "$scripts/$script" "$argument")
      if [ ${#namespace[@]} -gt 0 ]; then
        run=("${namespace[@]}" sh -c "$in_run_state" sh "$state" "$socket" "${run[@]}")
      fi
      if ! "${run[@]}" >"$work/out" 2>&1; then
        fail "$label: exited non-zero: $(cat "$work/out")"
      fi

      expected=()
      if [ "$told" = udev ]; then
        case $state in *udev*)
          case $kind in
            working) expected+=("udevadm control --reload-rules" "udevadm trigger --subsystem-match=hidraw") ;;
            failing) expected+=("udevadm control --reload-rules") ;;
          esac ;;
        esac
      fi
      if [ "$told" = systemd ]; then
        case $state in *systemd*)
          [ "$kind" = absent ] || expected+=("systemctl daemon-reload") ;;
        esac
      fi
      calls=$(cat "$log" 2>/dev/null || true)
      want=$(printf '%s\n' "${expected[@]+"${expected[@]}"}")
      [ "$calls" = "$want" ] || fail "$label: calls were [$calls], expected [$want]"
    done
  done
done

finish "all maintainer script cases passed (run states:$(printf " [%s]" "${run_states[@]}"))"
