#!/bin/sh
# The entry point for a machine that has nothing yet: installs make (as root,
# with apt-get) when it is missing, then runs make with the given arguments
# in the checkout; make's targets install the rest (tools/install-deps.sh).
#
#   sh tools/bootstrap.sh run     build scrap and run it on the example page
#   sh tools/bootstrap.sh test    build everything and run every test
#
# Plain POSIX sh, since a bare Debian root has no compiler, make or python3.
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- run

if ! command -v make >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "bootstrap: make is missing (install it, or run this as root on a Debian-like machine)" >&2
    exit 1
  fi
  echo "bootstrap: installing make" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends make >/dev/null
fi
exec make "$@"
