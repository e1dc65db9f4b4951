#!/usr/bin/env bash
# Builds the Debian packages from an already built tree in one cpack run,
# checks that it makes the four packages and no other, what each holds and
# what each depends on, unpacks them into a scratch root and starts the
# packaged window from there without a display. The packages stay in
# <scratch folder>/out for the lintian test.
#
# Usage: deb_test.sh <build folder> <scratch folder> <version>
#                    <app expected: 0|1> <simulator expected: 0|1>
#                    <volmira-cli expected: 0|1>
#
# A program's checks only run when the build has the program; when it has it,
# a package without it, or a program that crashes, fails the test.
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

build_dir=$1
work=$2
version=$3
expect_app=$4
expect_sim=$5
expect_cli=$6
app_id=org.volmira.Volmira
arch=$(dpkg --print-architecture)
# How long the program gets to open its window and reach its event loop.
startup_wait_seconds=3

fresh_folder "$work"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  give_up "cpack could not build the packages" "$work/cpack.log"

# package | its architecture | the program it holds, if any
packages=("volmira-udev|all|")
[ "$expect_app" = 1 ] && packages+=("volmira|$arch|volmira")
[ "$expect_cli" = 1 ] && packages+=("volmira-cli|$arch|volmira-cli")
[ "$expect_sim" = 1 ] && packages+=("volmira-board-sim|$arch|volmira-board-sim")

declare -A arch_of
for row in "${packages[@]}"; do
  IFS='|' read -r package package_arch _ <<<"$row"
  arch_of[$package]=$package_arch
done
deb_of() { echo "$work/out/${1}_${version}_${arch_of[$1]}.deb"; }

# Exactly these files: one more is an install() rule without a component, or
# a component nobody described.
expected_debs=$(for row in "${packages[@]}"; do
  IFS='|' read -r package package_arch _ <<<"$row"
  echo "${package}_${version}_$package_arch.deb"
done | sort)
actual_debs=$(find "$work/out" -maxdepth 1 -name '*.deb' -printf '%f\n' | sort)
[ "$actual_debs" = "$expected_debs" ] ||
  give_up "cpack made [$(paste -sd ' ' <<<"$actual_debs")], expected [$(paste -sd ' ' <<<"$expected_debs")]" \
    "$work/cpack.log"

# package | path | permissions it must have
expected_files=(
  "volmira-udev|./usr/lib/udev/rules.d/69-volmira.rules|-rw-r--r--"
  "volmira-cli|./usr/lib/systemd/system/volmira-record@.service|-rw-r--r--"
  "volmira-cli|./usr/share/doc/volmira-cli/volmira-record-mqtt.conf|-rw-r--r--"
  "volmira-cli|./usr/share/bash-completion/completions/volmira-cli|-rw-r--r--"
  "volmira|./usr/share/applications/$app_id.desktop|-rw-r--r--"
  "volmira|./usr/share/metainfo/$app_id.metainfo.xml|-rw-r--r--"
  "volmira|./usr/share/icons/hicolor/32x32/apps/$app_id.png|-rw-r--r--"
  "volmira|./usr/share/icons/hicolor/128x128/apps/$app_id.png|-rw-r--r--"
  "volmira|./usr/share/icons/hicolor/scalable/apps/$app_id.svg|-rw-r--r--"
)
# Debian wants these of every package, and a manual page of every program.
for row in "${packages[@]}"; do
  IFS='|' read -r package _ program <<<"$row"
  expected_files+=(
    "$package|./usr/share/doc/$package/copyright|-rw-r--r--"
    "$package|./usr/share/doc/$package/changelog.gz|-rw-r--r--"
  )
  if [ -n "$program" ]; then
    expected_files+=(
      "$package|./usr/bin/$program|-rwxr-xr-x"
      "$package|./usr/share/man/man1/$program.1.gz|-rw-r--r--"
    )
  fi
done

# --- what the packages hold -------------------------------------------------
for row in "${packages[@]}"; do
  IFS='|' read -r package _ _ <<<"$row"
  dpkg-deb -c "$(deb_of "$package")" >"$work/$package.contents"
  # Everything belongs under /usr: a path under /usr/local or the build
  # machine's folders means an install rule escaped the packaging prefix.
  strays=$(awk '$6 !~ /^\.\/(usr\/((bin|lib|share)(\/.*)?)?)?$/ { print $6 }' "$work/$package.contents")
  [ -z "$strays" ] || fail "$package has files outside /usr/{bin,lib,share}: $strays"
done

for row in "${expected_files[@]}"; do
  IFS='|' read -r package path mode <<<"$row"
  contents=$work/$package.contents
  # Only the packages this build makes.
  [ -f "$contents" ] || continue
  line=$(awk -v p="$path" '$6 == p' "$contents")
  if [ -z "$line" ]; then
    fail "$package lacks $path"
    continue
  fi
  read -r actual_mode owner _ <<<"$line"
  [ "$actual_mode" = "$mode" ] || fail "$path has mode $actual_mode, expected $mode"
  [ "$owner" = root/root ] || fail "$path belongs to $owner, expected root/root"
done

# The simulator left the window's package: it is a test tool.
if grep -q 'volmira-board-sim' "$work/volmira.contents" 2>/dev/null; then
  fail "volmira still holds the simulator: $(grep volmira-board-sim "$work/volmira.contents")"
fi

# --- control information ----------------------------------------------------
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
# has <list> <package name>: the comma-separated list names that package.
has() { grep -Eq "(^|, )$2( |,|$)" <<<"$1"; }

for row in "${packages[@]}"; do
  IFS='|' read -r package package_arch _ <<<"$row"
  [ "$(field "$package" Package)" = "$package" ] || fail "Package is '$(field "$package" Package)'"
  [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version is '$(field "$package" Version)'"
  [ "$(field "$package" Architecture)" = "$package_arch" ] ||
    fail "$package: Architecture is '$(field "$package" Architecture)', expected $package_arch"
  for name in Maintainer Section Description; do
    [ -n "$(field "$package" $name)" ] || fail "$package has no $name"
  done
  depends=$(field "$package" Depends)
  if [ "$package" != volmira-udev ]; then
    has "$depends" "volmira-udev \\(= $version\\)" ||
      fail "$package does not depend on volmira-udev (= $version): $depends"
  fi
  # Files that the single package of 0.1 held, and the new package now does.
  if [ "$package" != volmira ]; then
    for relation in Breaks Replaces; do
      [ "$(field "$package" $relation)" = "volmira (<< 0.2)" ] ||
        fail "$package: $relation is '$(field "$package" $relation)', expected volmira (<< 0.2)"
    done
  fi
done

# package | maintainer scripts it has (none: the others must have none)
for row in "volmira-udev|postinst postrm" "volmira-cli|postinst postrm" "volmira|" "volmira-board-sim|"; do
  IFS='|' read -r package scripts <<<"$row"
  [ -f "$work/$package.contents" ] || continue
  dpkg-deb -I "$(deb_of "$package")" >"$work/$package.info"
  for script in postinst postrm preinst prerm; do
    listed=no
    grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script( |$)" "$work/$package.info" && listed=yes
    case " $scripts " in
      *" $script "*) [ $listed = yes ] || fail "$package: $script missing or not executable" ;;
      *) [ $listed = no ] || fail "$package has a $script of no use" ;;
    esac
  done
done

# The libraries each package's own executable links, computed for it alone:
# the command line and the simulator do not pull in the window's toolkit.
if [ "$expect_app" = 1 ]; then
  depends=$(field volmira Depends)
  for library_package in libqt6widgets6 libhidapi-hidraw0 fonts-liberation2; do
    has "$depends" "$library_package" || fail "volmira: Depends lacks $library_package: $depends"
  done
  # Qt's French texts, which the window does without.
  has "$(field volmira Recommends)" qt6-translations-l10n ||
    fail "volmira: Recommends lacks qt6-translations-l10n: $(field volmira Recommends)"
fi
if [ "$expect_cli" = 1 ]; then
  depends=$(field volmira-cli Depends)
  has "$depends" libhidapi-hidraw0 || fail "volmira-cli: Depends lacks libhidapi-hidraw0: $depends"
  ! has "$depends" libqt6widgets6 || fail "volmira-cli depends on the window's toolkit: $depends"
fi
if [ "$expect_sim" = 1 ]; then
  depends=$(field volmira-board-sim Depends)
  ! has "$depends" 'libqt6[a-z]*6' || fail "volmira-board-sim depends on Qt: $depends"
fi

# --- the unpacked packages --------------------------------------------------
root=$work/root
for row in "${packages[@]}"; do
  IFS='|' read -r package _ _ <<<"$row"
  dpkg-deb -x "$(deb_of "$package")" "$root"
done

if [ "$expect_app" = 1 ]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/$app_id.desktop")
  [ -x "$root/usr/bin/$exec_name" ] ||
    fail "the menu entry starts '$exec_name', which the package does not install in /usr/bin"
fi

# cpack installs under /usr whatever prefix the build was configured with; the
# service must run the recorder the package installs.
if [ "$expect_cli" = 1 ]; then
  unit_program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root/usr/lib/systemd/system/volmira-record@.service" 2>/dev/null | tail -n1)
  [ "$unit_program" = /usr/bin/volmira-cli ] ||
    fail "volmira-record@.service runs '$unit_program', expected /usr/bin/volmira-cli"
else
  echo "SKIP: this build has no volmira-cli, so its package was not checked"
fi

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

finish "package checks passed: $(paste -sd ' ' <<<"$actual_debs")"
