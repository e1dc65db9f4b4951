# shellcheck shell=bash
# Sourced by the scripts that boot an end-to-end test machine (run_e2e.sh,
# systemd/run_systemd_e2e.sh): the cache of Debian packages and of the
# unpacked kernel, the image's list of files, the image, the boot and the
# verdict. Debian's packages are fetched with apt-get download, checked against
# apt's checksums and never installed on the host.
#
# The sourcing script sets `work` (its build folder) and `cache` (the user's
# cache folder, or another one) and calls, in order:
#   machine_open_cache             takes the cache's lock, installs host tools
#   machine_offered PACKAGE...     one apt query; linux-image-amd64 is always in
#   machine_kernel                 sets `kernel`, the folder of vmlinux and the
#                                  hid, hid-generic and uhid modules
#   add / add_program              the image's files, with `manifest`
#   machine_image PREFIX TEXT FILL builds or finds the image, lets the cache go
#   machine_boot SECONDS ARGS      boots it, prints and exits with the verdict
# A file gets its name in the cache only once whole, and a package only once
# its checksum is apt's.

machine_lib="${BASH_SOURCE[0]}"
machine_started=$(date +%s.%N)
step() { awk -v a="$machine_started" -v b="$(date +%s.%N)" -v s="$*" 'BEGIN{printf "[e2e %5.1fs] %s\n", b-a, s}'; }
die() { echo "[e2e] FAIL: $*" >&2; exit 1; }

machine_open_cache() {
  local root
  root=$(cd "$(dirname "$machine_lib")/../.." && pwd)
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

  # Installs only what is missing (a no-op when all is there), with sudo when not root.
  . "$root/scripts/packages.sh"
  install_packages e2e

  # apt-get download as root warns that its sandbox user cannot write here.
  apt_options=()
  [ "$(id -u)" -eq 0 ] && apt_options=(-o APT::Sandbox::User=root)
}

# What apt offers now, in one query (each apt-cache call costs seconds when apt
# keeps no cache): "PACKAGE VERSION" for each package named, and
# "linux-image-6.1.0-NN-amd64 VERSION" for the kernel.
machine_offered() {
  offered=$(apt-cache show --no-all-versions linux-image-amd64 "$@" 2>/dev/null | awk -v wanted=" $* " '
    /^Package:/ { package = $2 }
    index(wanted, " " package " ") && /^Version:/ { print package, $2 }
    package == "linux-image-amd64" && /^Depends:/ &&
      match($0, /linux-image-[0-9][^ ,]* \(= [^)]*\)/) {
        dependency = substr($0, RSTART, RLENGTH); gsub(/[(=)]/, "", dependency)
        split(dependency, field, " "); print field[1], field[2]
    }') || true
}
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
machine_kernel() {
  local kernel_package kernel_version deb bzimage offset
  kernel_package=$(awk '$1 ~ /^linux-image-[0-9]/ {print $1}' <<<"$offered")
  if [ -z "$kernel_package" ]; then
    kernel_package=$(ls "$cache/debs" | sed -n 's/^\(linux-image-[0-9][^_]*\)_.*/\1/p' | tail -n1)
  fi
  [ -n "$kernel_package" ] || die "apt offers no linux-image-amd64: run apt-get update"
  kernel_version=${kernel_package#linux-image-}
  kernel="$cache/kernel-$kernel_version"
  [ -f "$kernel/ready" ] && return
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
}

# ---- the image's files --------------------------------------------------------
# Files go in as "source<TAB>destination" lines. Libraries keep their host paths.
manifest=$(mktemp)
trap 'rm -f "$manifest"' EXIT
add() { printf '%s\t%s\n' "$1" "$2" >>"$manifest"; }
# Libraries that ldd finds below `unpacked_root` are in the image already, from
# an unpacked package; `unpacked_library_path` is where ldd looks for them.
unpacked_root="" unpacked_library_path=""
add_program() {  # $1 the program, $2 where it goes; brings its shared libraries
  local library libraries
  add "$1" "$2"
  libraries=$(LD_LIBRARY_PATH="$unpacked_library_path" ldd "$1" 2>/dev/null) || true
  if grep -q 'not found' <<<"$libraries"; then die "$1 misses libraries: $(grep 'not found' <<<"$libraries")"; fi
  # ldd prints "name => /path (address)" and the loader as "/path (address)".
  while read -r library; do
    [ -n "$unpacked_root" ] && [ "${library#"$unpacked_root"/}" != "$library" ] && continue
    add "$library" "$library"
  done < <(awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}' <<<"$libraries")
}

# ---- image --------------------------------------------------------------------
# machine_image PREFIX TEXT FILL: the image of the manifest's files, named
# $cache/PREFIX-KEY.cpio. It is rebuilt only when one of its files, TEXT (what
# else goes in it) or the scripts changed; its name is its key. The manifest
# names each file by its path, and a clone elsewhere brings the same files from
# other paths: the paths are left out of the key, the destinations and contents
# are in it. FILL is called with the image's folder once the files are in.
# The three images of PREFIX used last are kept, for clones and branches that
# take turns. Sets `image`, the run's own link to it in $work, beside the
# kernel's, and lets the cache go.
machine_image() {
  local prefix=$1 text=$2 fill=$3 key tree source destination applet
  sort -u -o "$manifest" "$manifest"
  key=$( {
    cat "$0" "$machine_lib"
    echo "$text"
    paste <(cut -f2 "$manifest") <(cut -f1 "$manifest" | tr '\n' '\0' | xargs -0 sha256sum |
      cut -d' ' -f1) | LC_ALL=C sort
  } | sha256sum | cut -d' ' -f1)
  image="$cache/$prefix-$key.cpio"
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
    if [ -x "$tree/bin/busybox" ]; then
      for applet in $("$tree/bin/busybox" --list); do
        [ -e "$tree/bin/$applet" ] || ln -s busybox "$tree/bin/$applet"
      done
    fi
    "$fill" "$tree"
    # Left uncompressed: unpacking it costs the emulated guest more than reading
    # the larger file.
    (cd "$tree" && find . | LC_ALL=C sort | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$image.part"
    mv "$image.part" "$image"
    rm -rf "$tree"
  fi
  touch "$image"
  ls -t "$cache/$prefix"-*.cpio | tail -n +4 | xargs -r rm -f
  # This run boots its own links to the kernel and image, which a run that
  # prunes the cache meanwhile cannot take away.
  rm -f "$work/vmlinux" "$work/initramfs.cpio" "$work"/initramfs.key
  ln "$kernel/vmlinux" "$work/vmlinux" 2>/dev/null || cp "$kernel/vmlinux" "$work/vmlinux"
  ln "$image" "$work/initramfs.cpio" 2>/dev/null || cp "$image" "$work/initramfs.cpio"
  flock -u "$cache_lock"
  image="$work/initramfs.cpio"
  step "image ready ($(($(stat -c %s "$image") / 1048576)) MiB), booting"
}

# ---- boot -------------------------------------------------------------------
# machine_boot SECONDS ARGS: boots the image with these kernel arguments besides
# the console's, and exits with the verdict the machine wrote on its console
# ("VOLMIRA-E2E-RESULT: PASS" or "... FAIL what"), or with a failure when it
# wrote none or did not stop within SECONDS.
# -nodefaults -nic none: no devices but the serial console; panic=-1 with
# -no-reboot: a guest panic ends qemu; timeout: nothing else can hang us.
machine_boot() {
  local seconds=$1 arguments=$2 log="$work/console.log" accel=(-accel tcg) qemu_status verdict
  [ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)
  set +e
  timeout -k 10 "$seconds" qemu-system-x86_64 "${accel[@]}" -cpu max -smp 1 -m 1G \
    -nodefaults -nic none -display none -serial stdio -no-reboot \
    -kernel "$work/vmlinux" -initrd "$image" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1${arguments:+ $arguments}" </dev/null 2>&1 |
    tr -d '\r' | tee "$log"
  qemu_status=${PIPESTATUS[0]}
  set -e
  step "machine stopped (qemu exit $qemu_status)"
  [ "$qemu_status" != 124 ] || die "the machine did not finish within ${seconds}s (log: $log)"
  verdict=$(sed -n 's/^VOLMIRA-E2E-RESULT: //p' "$log" | tail -n1)
  case $verdict in
    PASS) step "PASS"; exit 0 ;;
    "") die "the machine gave no verdict (log: $log)" ;;
    *) die "in the machine: ${verdict#FAIL } (log: $log)" ;;
  esac
}
