#!/usr/bin/env bash
# scripts/install-udev-rule, run against a scratch root through DESTDIR: it adds
# the rule to /etc/udev/rules.d only where no volmira rule is installed yet,
# keeps whatever rule it finds, and leaves udev alone in a staging root.
#
# Usage: install_udev_rule_test.sh <scripts/install-udev-rule> <packaging/69-volmira.rules>
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

script=$1
rule=$2
scratch_folder

# A udevadm that only records that it was called.
mkdir -p "$work/bin"
cat >"$work/bin/udevadm" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/udevadm.log"
FAKE
chmod +x "$work/bin/udevadm"

# already installed at (empty: nowhere) | whether /etc gets a copy
cases=(
  "|yes"
  "/etc/udev/rules.d/69-volmira.rules|no"
  "/usr/lib/udev/rules.d/69-volmira.rules|no"
  "/lib/udev/rules.d/69-volmira.rules|no"
  "/usr/local/lib/udev/rules.d/69-volmira.rules|no"
  "/etc/udev/rules.d/50-volmira-local.rules|no"
  "/usr/lib/udev/rules.d/69-other-board.rules|yes"
)

for row in "${cases[@]}"; do
  existing=${row%%|*}
  expect_copy=${row##*|}
  root=$work/root
  rm -rf "$root" "$work/udevadm.log"
  mkdir -p "$root"
  if [ -n "$existing" ]; then
    mkdir -p "$root$(dirname "$existing")"
    echo "# installed earlier" >"$root$existing"
  fi

  for run in first second; do
    if ! PATH="$work/bin:$PATH" DESTDIR=$root "$script" </dev/null; then
      fail "[$existing] $run run exited non-zero"
    fi
  done

  installed=$root/etc/udev/rules.d/69-volmira.rules
  if [ "$expect_copy" = yes ]; then
    cmp -s "$rule" "$installed" || fail "[$existing] rule not copied to /etc/udev/rules.d"
  elif [ "$existing" != /etc/udev/rules.d/69-volmira.rules ] && [ -e "$installed" ]; then
    fail "[$existing] rule copied although one was installed"
  fi
  if [ -n "$existing" ] && [ "$(cat "$root$existing")" != "# installed earlier" ]; then
    fail "[$existing] the rule already installed was changed"
  fi
  [ ! -e "$work/udevadm.log" ] || fail "[$existing] udevadm called for a staging root"
done

finish "all install-udev-rule cases passed"
