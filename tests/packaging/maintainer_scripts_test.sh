#!/usr/bin/env bash
# The package's postinst and postrm: they must never fail the install or the
# removal, whether udevadm is missing, fails or works, and they must only ask
# udev to reload where udev runs (its control socket exists).
#
# Usage: maintainer_scripts_test.sh <packaging/debian folder>
set -euo pipefail

scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ -S /run/udev/control ]; then udev_runs=yes; else udev_runs=no; fi

# script | argument dpkg passes | whether udev should be told (where it runs)
cases=(
  "postinst|configure|yes"
  "postinst|abort-upgrade|no"
  "postrm|remove|yes"
  "postrm|purge|yes"
  "postrm|upgrade|no"
  "postrm|abort-install|no"
)
# absent: no udevadm on PATH; failing: it exits 1; working: it exits 0
udevadm_kinds=(absent failing working)

for row in "${cases[@]}"; do
  IFS='|' read -r script argument expect_reload <<<"$row"
  for kind in "${udevadm_kinds[@]}"; do
    label="$script $argument, udevadm $kind"
    bin=$work/bin-$kind
    log=$work/udevadm.log
    rm -rf "$bin" "$log"
    mkdir -p "$bin"
    if [ "$kind" != absent ]; then
      status=0
      [ "$kind" = failing ] && status=1
      printf '#!/bin/sh\necho "$*" >>"%s"\nexit %d\n' "$log" "$status" >"$bin/udevadm"
      chmod +x "$bin/udevadm"
    fi

    if ! env -i PATH="$bin" /bin/sh -e "$scripts/$script" "$argument" >"$work/out" 2>&1; then
      fail "$label: exited non-zero: $(cat "$work/out")"
    fi

    calls=$(cat "$log" 2>/dev/null || true)
    if [ "$udev_runs" = yes ] && [ "$expect_reload" = yes ] && [ "$kind" = working ]; then
      expected=$'control --reload-rules\ntrigger --subsystem-match=hidraw'
    elif [ "$udev_runs" = yes ] && [ "$expect_reload" = yes ] && [ "$kind" = failing ]; then
      expected='control --reload-rules'
    else
      expected=''
    fi
    [ "$calls" = "$expected" ] || fail "$label: udevadm calls were [$calls], expected [$expected]"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "all maintainer script cases passed (udev running here: $udev_runs)"
