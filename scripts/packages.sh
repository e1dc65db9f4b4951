# Sourced by the scripts in this folder.
# install_packages <group>...: installs the Debian packages listed in
# scripts/packages/<group>.txt that are not installed yet; does nothing when
# all are there, so it is safe to run on every build.

install_packages() {
  local here missing=() group pkg
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  for group in "$@"; do
    while read -r pkg; do
      pkg=${pkg%%#*}
      pkg=${pkg//[[:space:]]/}
      [ -n "$pkg" ] || continue
      if [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != installed ]; then
        missing+=("$pkg")
      fi
    done <"$here/packages/$group.txt"
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    echo "Installing ${missing[*]} with sudo (Debian packages this build needs)." >&2
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
