#!/usr/bin/env bash
# Installs what building and testing tarvo needs, on Debian.
# As root it runs apt-get; otherwise it prints the one command to run and fails.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libutf8proc-dev nettle-dev
          libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
          acl attr       # setfacl, getfacl, setfattr, getfattr for the save tests
          tmux           # runs the binary in end-to-end tests as a real terminal would
          ncurses-term   # the terminfo entries the terminal capability table is checked against
          less           # hands its file over with +LINE in an end-to-end test
          dpkg-dev file) # find the libraries the Debian package depends on
# The fuzz targets need clang 19: older clang cannot use libstdc++'s <expected>.
if [ "${TARVO_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi
# Checks the Debian package as a distribution's archive would.
packages+=(lintian)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "setup.sh: installing ${missing[*]}" >&2
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "tarvo needs these packages; install them with:" >&2
  echo "sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
