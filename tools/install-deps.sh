#!/usr/bin/env bash
# Installs what building, running and testing scrap need, with apt-get when
# run as root on a Debian-like machine. Usage: install-deps.sh [run|test|bench|fuzz]
set -euo pipefail
need=${1:-run}

packages=(cmake ninja-build g++ libssl3)
case "$need" in
  test) packages+=(libgtest-dev openssl nginx-light python3 util-linux clang libclang-rt-14-dev man-db dpkg-dev) ;;
  # The bench also reads large pages that documentation packages ship
  # (python3-doc; nodejs's own API page).
  bench) packages+=(libgtest-dev libbenchmark-dev openssl nginx-light python3 hyperfine curl valgrind
                    gcc pkg-config libgumbo-dev libxml2-dev libcurl4-openssl-dev python3-bs4 python3-requests
                    python3-lxml nodejs npm time python3-doc strace) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac

missing=()
for p in "${packages[@]}"; do
  # Some node builds bring their own npm and conflict with Debian's.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "missing packages: ${missing[*]} (install them, or run this as root)" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
