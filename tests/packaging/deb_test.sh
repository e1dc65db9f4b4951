#!/usr/bin/env bash
# Builds the Debian package from an already built tree, checks what it holds
# and what it depends on, unpacks it into a scratch root and starts the
# packaged program from there without a display.
#
# Usage: deb_test.sh <build folder> <scratch folder> <app expected: 0|1>
#                    <simulator expected: 0|1> <volmira-cli expected: 0|1>
#
# The program checks only run when the build has the program; when it has it,
# a package without it, or a program that crashes, fails the test.
set -euo pipefail

build_dir=$1
work=$2
expect_app=$3
expect_sim=$4
expect_cli=$5
app_id=org.volmira.Volmira
# How long the program gets to open its window and reach its event loop.
startup_wait_seconds=3

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
mapfile -t debs < <(find "$work/out" -maxdepth 1 -name 'volmira_*.deb')
if [ "${#debs[@]}" -ne 1 ]; then
  cat "$work/cpack.log" >&2
  echo "FAIL: expected one volmira_*.deb in $work/out, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "built $deb"

# --- what the package holds -------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"

# path | permissions it must have
expected_files=(
  "./usr/lib/udev/rules.d/69-volmira.rules|-rw-r--r--"
  "./usr/lib/systemd/system/volmira-record@.service|-rw-r--r--"
  "./usr/share/applications/$app_id.desktop|-rw-r--r--"
  "./usr/share/metainfo/$app_id.metainfo.xml|-rw-r--r--"
  "./usr/share/icons/hicolor/32x32/apps/$app_id.png|-rw-r--r--"
  "./usr/share/icons/hicolor/128x128/apps/$app_id.png|-rw-r--r--"
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg|-rw-r--r--"
)
[ "$expect_app" = 1 ] && expected_files+=("./usr/bin/volmira|-rwxr-xr-x")
[ "$expect_sim" = 1 ] && expected_files+=("./usr/bin/volmira-board-sim|-rwxr-xr-x")
if [ "$expect_cli" = 1 ]; then
  expected_files+=("./usr/bin/volmira-cli|-rwxr-xr-x")
else
  echo "SKIP: this build has no volmira-cli, so the package was not checked for it"
fi

for row in "${expected_files[@]}"; do
  path=${row%%|*}
  mode=${row##*|}
  line=$(awk -v p="$path" '$6 == p' "$work/contents")
  if [ -z "$line" ]; then
    fail "package lacks $path"
    continue
  fi
  read -r actual_mode owner _ <<<"$line"
  [ "$actual_mode" = "$mode" ] || fail "$path has mode $actual_mode, expected $mode"
  [ "$owner" = root/root ] || fail "$path belongs to $owner, expected root/root"
done

# Everything belongs under /usr: a path under /usr/local or the build machine's
# folders means an install rule escaped the packaging prefix.
strays=$(awk '$6 !~ /^\.\/(usr\/((bin|lib|share)(\/.*)?)?)?$/ { print $6 }' "$work/contents")
[ -z "$strays" ] || fail "files outside /usr/{bin,lib,share}: $strays"

# --- control information ----------------------------------------------------
dpkg-deb -I "$deb" >"$work/info"
field() { dpkg-deb -f "$deb" "$1"; }

[ "$(field Package)" = volmira ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
for script in postinst postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script( |$)" "$work/info" ||
    fail "$script missing or not executable in the control area"
done

if [ "$expect_app" = 1 ]; then
  depends=$(field Depends)
  # The libraries it links, and the font the panel's captions are measured in.
  for library_package in libqt6widgets6 libhidapi-hidraw0 fonts-liberation2; do
    grep -Eq "(^|, )$library_package( |,|$)" <<<"$depends" ||
      fail "Depends lacks $library_package: $depends"
  done
  # Qt's French texts, which the window does without.
  grep -Eq "(^|, )qt6-translations-l10n( |,|$)" <<<"$(field Recommends)" ||
    fail "Recommends lacks qt6-translations-l10n: $(field Recommends)"
fi

# --- the unpacked package ---------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"

exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/$app_id.desktop")
if [ "$expect_app" = 1 ] && [ ! -x "$root/usr/bin/$exec_name" ]; then
  fail "the menu entry starts '$exec_name', which the package does not install in /usr/bin"
fi

# cpack installs under /usr whatever prefix the build was configured with; the
# service must run the recorder the package installs.
unit_program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/usr/lib/systemd/system/volmira-record@.service" 2>/dev/null | tail -n1)
[ "$unit_program" = /usr/bin/volmira-cli ] ||
  fail "volmira-record@.service runs '$unit_program', expected /usr/bin/volmira-cli"

if [ "$expect_app" != 1 ]; then
  echo "SKIP: this build has no volmira program, so it was not started"
elif [ -x "$root/usr/bin/volmira" ]; then
  mkdir -p "$work/home" "$work/runtime"
  chmod 700 "$work/runtime"
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime \
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/volmira" >"$work/volmira.log" 2>&1 &
  pid=$!
  sleep "$startup_wait_seconds"
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    # 143 is 128 + SIGTERM: ended by the signal sent here, not by a fault.
    if [ "$status" -ne 0 ] && [ "$status" -ne 143 ]; then
      fail "volmira ended with status $status after SIGTERM"
    fi
  else
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "volmira exited by itself with status $status"
  fi
  if [ "$failures" -ne 0 ]; then
    echo "--- volmira output" >&2
    cat "$work/volmira.log" >&2
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "package checks passed"
