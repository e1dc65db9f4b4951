#!/usr/bin/env bash
# End-to-end test: boots Debian's own kernel under qemu with the kernel HID
# stack (hid, hid-generic, uhid) and udevd, runs the guest test programs
# against volmira-board-sim there, and reports their verdict.
#
# Usage: run_e2e.sh --work DIR --sim PROGRAM
#                   --guest PROGRAM [--guest-args "ARG..."] [--without-udevd]
#                   [--guest PROGRAM ...] [--timeout SECONDS] [--cache DIR]
#   --work     this build's folder: the console log and the kernel and image
#              of the last run
#   --cache    what later runs and other clones reuse: the kernel and udev
#              packages, the unpacked kernel, the images (default
#              ${XDG_CACHE_HOME:-~/.cache}/volmira/e2e). Runs at once take
#              turns preparing it; a file gets its name there only once whole,
#              and a package only once its checksum is apt's. Where it cannot
#              be written, the work folder holds it.
#   --guest    a program run inside the machine; it passes when it exits with
#              0. Programs run in the order given. Qt programs get the
#              offscreen platform plugin and one font.
#   --guest-args  arguments of the guest before it, split at blanks
#   --without-udevd  the guest before it runs with udevd stopped, as in a
#              container where nobody passes on the kernel's device events
#   --udev-rules FILE  a rules file udevd reads, from /etc/udev/rules.d
#   --program PROGRAM  another program the guests run, put in /bin
# Nothing is installed on the host but the packages of scripts/packages/e2e.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="" cache="${XDG_CACHE_HOME:-$HOME/.cache}/volmira/e2e" sim="" guests=() guest_args=() guest_udevd=() udev_rules=() programs=() qemu_timeout=240
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --guest) guests+=("$2"); guest_args+=(""); guest_udevd+=(udevd); shift 2 ;;
    --guest-args)
      [ ${#guests[@]} -gt 0 ] || { echo "run_e2e.sh: --guest-args before any --guest" >&2; exit 2; }
      guest_args[-1]=$2; shift 2 ;;
    --without-udevd)
      [ ${#guests[@]} -gt 0 ] || { echo "run_e2e.sh: --without-udevd before any --guest" >&2; exit 2; }
      guest_udevd[-1]=no-udevd; shift ;;
    --udev-rules) udev_rules+=("$2"); shift 2 ;;
    --program) programs+=("$2"); shift 2 ;;
    --timeout) qemu_timeout=$2; shift 2 ;;
    *) echo "run_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$work" ] || [ ! -x "$sim" ] || [ ${#guests[@]} -eq 0 ]; then
  echo "usage: run_e2e.sh --work DIR --sim PROGRAM --guest PROGRAM..." >&2
  exit 2
fi

started=$(date +%s.%N)
step() { awk -v a="$started" -v b="$(date +%s.%N)" -v s="$*" 'BEGIN{printf "[e2e %5.1fs] %s\n", b-a, s}'; }
die() { echo "[e2e] FAIL: $*" >&2; exit 1; }
mkdir -p "$work"
if ! { mkdir -p "$cache" && [ -w "$cache" ] && command -v flock >/dev/null; } 2>/dev/null; then
  step "cannot keep a cache in $cache: using $work"
  cache="$work/cache"
  mkdir -p "$cache"
fi
mkdir -p "$cache/debs"
# One run at a time prepares the cache; the lock goes with the descriptor, so
# a run that dies releases it.
exec {cache_lock}>"$cache/lock"
flock "$cache_lock"
# Left by a run that was stopped while it wrote them.
rm -rf "$cache"/*.part "$cache/debs"/*.part

# ---- host tools ---------------------------------------------------------------
# Installs only what is missing (a no-op when all is there), with sudo when not root.
. "$root/scripts/packages.sh"
install_packages e2e

# apt-get download as root warns that its sandbox user cannot write here.
apt_options=()
[ "$(id -u)" -eq 0 ] && apt_options=(-o APT::Sandbox::User=root)

# What apt offers now, in one query (each apt-cache call costs seconds when apt
# keeps no cache): "linux-image-6.1.0-NN-amd64 VERSION" and "udev VERSION".
offered=$(apt-cache show --no-all-versions linux-image-amd64 udev 2>/dev/null | awk '
  /^Package:/ { package = $2 }
  package == "udev" && /^Version:/ { print "udev", $2 }
  package == "linux-image-amd64" && /^Depends:/ &&
    match($0, /linux-image-[0-9][^ ,]* \(= [^)]*\)/) {
      dependency = substr($0, RSTART, RLENGTH); gsub(/[(=)]/, "", dependency)
      split(dependency, field, " "); print field[1], field[2]
  }') || true
offered_version() { awk -v p="$1" '$1 == p {print $2}' <<<"$offered"; }

# Fetches the .deb of package $1 at version $2 into $cache/debs (once) and
# prints its path; with no version known (no package lists, offline) it falls
# back to the one fetched before. Older versions are dropped. A file gets its
# name only once its SHA256 is the one apt's lists give, so a download cut
# short is never taken for the package.
fetch_deb() {
  local package=$1 version=$2 file part expected
  if [ -z "$version" ]; then
    file=$(ls "$cache/debs/${package}"_*.deb 2>/dev/null | tail -n1)
    [ -n "$file" ] || die "apt offers no $package: run apt-get update"
    echo "$file"; return
  fi
  file="$cache/debs/${package}_${version//:/%3a}_amd64.deb"
  if [ ! -f "$file" ]; then
    rm -f "$cache/debs/${package}"_*.deb
    part=$(mktemp -d "$cache/debs/download.XXXXXX.part")
    (cd "$part" && apt-get download -q "${apt_options[@]}" "$package=$version" >&2) ||
      die "cannot download $package"
    expected=$(apt-cache show "$package=$version" 2>/dev/null | sed -n 's/^SHA256: //p' | head -n1)
    [ -n "$expected" ] && [ "$(sha256sum "$part"/*.deb | cut -d' ' -f1)" = "$expected" ] ||
      die "$package $version: the download does not match apt's checksum"
    mv "$part"/*.deb "$file"
    rm -rf "$part"
  fi
  echo "$file"
}

# ---- kernel: Debian's stock one, unpacked, never installed ------------------
kernel_package=$(awk '$1 ~ /^linux-image-/ {print $1}' <<<"$offered")
if [ -z "$kernel_package" ]; then
  kernel_package=$(ls "$cache/debs" | sed -n 's/^\(linux-image-[0-9][^_]*\)_.*/\1/p' | tail -n1)
fi
[ -n "$kernel_package" ] || die "apt offers no linux-image-amd64: run apt-get update"
kernel_version=${kernel_package#linux-image-}
kernel="$cache/kernel-$kernel_version"
if [ ! -f "$kernel/ready" ]; then
  step "fetching and unpacking $kernel_package"
  find "$cache/debs" -name 'linux-image-*.deb' ! -name "${kernel_package}_*" -delete
  deb=$(fetch_deb "$kernel_package" "$(offered_version "$kernel_package")")
  rm -rf "$cache"/kernel-* && mkdir -p "$kernel/unpacked"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel/unpacked" --wildcards \
    "./boot/vmlinuz-$kernel_version" "./boot/config-$kernel_version" \
    "./lib/modules/$kernel_version/kernel/drivers/hid/hid.ko" \
    "./lib/modules/$kernel_version/kernel/drivers/hid/hid-generic.ko" \
    "./lib/modules/$kernel_version/kernel/drivers/hid/uhid.ko"
  cp "$kernel/unpacked/lib/modules/$kernel_version/kernel/drivers/hid/"{hid,hid-generic,uhid}.ko "$kernel/"
  # Emulated, the kernel's own decompression costs seconds: boot the ELF image
  # inside the bzImage directly through its PVH entry instead.
  grep -q '^CONFIG_PVH=y' "$kernel/unpacked/boot/config-$kernel_version" ||
    die "$kernel_package cannot be booted without decompression (no CONFIG_PVH)"
  bzimage="$kernel/unpacked/boot/vmlinuz-$kernel_version"
  offset=$(LC_ALL=C grep -m1 -abo -P '\xfd7zXZ\x00' "$bzimage" | cut -d: -f1)
  [ -n "$offset" ] || die "no xz-compressed kernel inside $bzimage"
  { tail -c +$((offset + 1)) "$bzimage" || true; } | xz -dc --single-stream >"$kernel/vmlinux"
  rm -rf "$kernel/unpacked"
  touch "$kernel/ready"
fi

# ---- udevd: from Debian's udev package, unpacked, never installed -----------
udev_deb=$(fetch_deb udev "$(offered_version udev)")
udevadm="$cache/udev/$(basename "$udev_deb" .deb)/udevadm"
if [ ! -f "$udevadm" ]; then
  step "unpacking $(basename "$udev_deb")"
  rm -rf "$cache/udev" && mkdir -p "$cache/udev/unpacked"
  dpkg-deb -x "$udev_deb" "$cache/udev/unpacked"
  cp "$cache/udev/unpacked/bin/udevadm" "$cache/udev/"
  mkdir -p "$(dirname "$udevadm")" && mv "$cache/udev/udevadm" "$udevadm"
  rm -rf "$cache/udev/unpacked"
fi

# ---- image ------------------------------------------------------------------
# Files go in as "source<TAB>destination" lines. Libraries keep their host paths.
manifest=$(mktemp)
trap 'rm -f "$manifest"' EXIT
add() { printf '%s\t%s\n' "$1" "$2" >>"$manifest"; }
needs_qt=0
add_program() {  # $1 the program, $2 where it goes; brings its shared libraries
  local library
  add "$1" "$2"
  # ldd prints "name => /path (address)" and the loader as "/path (address)".
  while read -r library; do
    add "$library" "$library"
    case $library in */libQt6Gui.so*) needs_qt=1 ;; esac
  done < <(ldd "$1" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
  if ldd "$1" 2>/dev/null | grep -q 'not found'; then die "$1 misses libraries: $(ldd "$1" | grep 'not found')"; fi
}
add "$here/guest/init.sh" /init
add_program /bin/busybox /bin/busybox
add_program "$udevadm" /bin/udevadm
for module in hid hid-generic uhid; do add "$kernel/$module.ko" "/modules/$module.ko"; done
add_program "$sim" /bin/volmira-board-sim
for program in "${programs[@]}"; do
  [ -x "$program" ] || die "no program $program"
  add_program "$program" "/bin/$(basename "$program")"
done
for rules in "${udev_rules[@]}"; do
  [ -f "$rules" ] || die "no udev rules file $rules"
  add "$rules" "/etc/udev/rules.d/$(basename "$rules")"
done
# Debian's plugdev, at the gid Debian gives it, for the rules that name it:
# udevd drops a GROUP it cannot find in /etc/group.
add "$here/guest/group" /etc/group
for guest in "${guests[@]}"; do
  [ -x "$guest" ] || die "no guest program $guest"
  add_program "$guest" "/bin/$(basename "$guest")"
done
if [ $needs_qt = 1 ]; then
  qt_lib=$(grep -m1 '/libQt6Gui\.so' "$manifest" | cut -f1)
  offscreen="$(dirname "$qt_lib")/qt6/plugins/platforms/libqoffscreen.so"
  [ -f "$offscreen" ] || die "no Qt offscreen platform plugin at $offscreen"
  add_program "$offscreen" "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so"
  font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  [ -f "$font" ] || die "no $font (package fonts-dejavu-core)"
  add "$font" "$font"
  add "$here/guest/fonts.conf" /etc/fonts/fonts.conf
fi
sort -u -o "$manifest" "$manifest"
# One line a run: whether udevd runs, the program, its arguments.
guest_list=$(for i in "${!guests[@]}"; do
  echo "${guest_udevd[i]} $(basename "${guests[i]}") ${guest_args[i]}"
done)

# The image is rebuilt only when one of its files, the guest list or this
# script changed; its name is its key. The manifest names each file by its
# path, and a clone elsewhere brings the same files from other paths: the
# paths are left out of the key, the destinations and contents are in it.
key=$( {
  cat "$0"
  echo "$guest_list"
  paste <(cut -f2 "$manifest") <(cut -f1 "$manifest" | tr '\n' '\0' | xargs -0 sha256sum |
    cut -d' ' -f1) | LC_ALL=C sort
} | sha256sum | cut -d' ' -f1)
image="$cache/initramfs-$key.cpio"
if [ ! -f "$image" ]; then
  step "building the image"
  tree=$(mktemp -d "$cache/root.XXXXXX.part")
  # The machine's root directory: mktemp made it for its owner alone.
  chmod 755 "$tree"
  # Debian's merged /usr: library paths that ldd names under /lib and /lib64
  # must land where the loader looks for them.
  mkdir -p "$tree"/{bin,dev,proc,sys,tmp,run,e2e,usr/lib,usr/lib64}
  ln -s usr/lib "$tree/lib" && ln -s usr/lib64 "$tree/lib64"
  while IFS=$'\t' read -r source destination; do
    mkdir -p "$tree$(dirname "$destination")"
    cp -L "$source" "$tree$destination"
  done <"$manifest"
  for applet in $("$tree/bin/busybox" --list); do
    [ -e "$tree/bin/$applet" ] || ln -s busybox "$tree/bin/$applet"
  done
  ln -sf udevadm "$tree/bin/systemd-udevd"
  chmod 755 "$tree/init"
  echo "$guest_list" >"$tree/e2e/guests"
  # Left uncompressed: unpacking it costs the emulated guest more than reading
  # the larger file.
  (cd "$tree" && find . | LC_ALL=C sort | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$image.part"
  mv "$image.part" "$image"
  rm -rf "$tree"
fi
# The three images used last are kept, for clones and branches that take turns.
touch "$image"
ls -t "$cache"/initramfs-*.cpio | tail -n +4 | xargs -r rm -f
# This run boots its own links to the kernel and image, which a run that
# prunes the cache meanwhile cannot take away.
rm -f "$work/vmlinux" "$work/initramfs.cpio" "$work"/initramfs.key
ln "$kernel/vmlinux" "$work/vmlinux" 2>/dev/null || cp "$kernel/vmlinux" "$work/vmlinux"
ln "$image" "$work/initramfs.cpio" 2>/dev/null || cp "$image" "$work/initramfs.cpio"
flock -u "$cache_lock"
image="$work/initramfs.cpio"
step "image ready ($(($(stat -c %s "$image") / 1048576)) MiB), booting"

# ---- boot -------------------------------------------------------------------
# -nodefaults -nic none: no devices but the serial console; panic=-1 with
# -no-reboot: a guest panic ends qemu; timeout: nothing else can hang us.
log="$work/console.log"
accel=(-accel tcg)
[ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)
set +e
timeout -k 10 "$qemu_timeout" qemu-system-x86_64 "${accel[@]}" -cpu max -smp 1 -m 1G \
  -nodefaults -nic none -display none -serial stdio -no-reboot \
  -kernel "$work/vmlinux" -initrd "$image" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" </dev/null 2>&1 | tr -d '\r' | tee "$log"
qemu_status=${PIPESTATUS[0]}
set -e
step "machine stopped (qemu exit $qemu_status)"
[ "$qemu_status" != 124 ] || die "the machine did not finish within ${qemu_timeout}s (log: $log)"
verdict=$(sed -n 's/^VOLMIRA-E2E-RESULT: //p' "$log" | tail -n1)
case $verdict in
  PASS) step "PASS"; exit 0 ;;
  "") die "the machine gave no verdict (log: $log)" ;;
  *) die "in the machine: ${verdict#FAIL } (log: $log)" ;;
esac
