#!/usr/bin/env bash
# Installs what building, running and testing scrap need, with apt-get when
# run as root on a Debian-like machine. Usage: install-deps.sh [run|test|bench|fuzz]
#
# Every package is named for what uses it, so a bare Debian root (no
# compiler, no python3, no CA bundle) gets all of it. Services that a package
# would start (nginx) are kept from starting: the tests run their own nginx
# by PID on ports of their own, and nothing is left running.
set -euo pipefail
need=${1:-run}

# Building: cmake, ninja, g++, and zlib1g-dev for the zlib that decodes
# compressed pages. Running: libssl3 is opened at start-up and
# ca-certificates is the bundle it trusts (without one the program stops
# before the prompt); tools/run-example.sh serves the example with python3.
packages=(cmake ninja-build g++ zlib1g-dev libssl3 ca-certificates python3)
case "$need" in
  run) ;;
  # The suites: GoogleTest; openssl makes the test CA and is a TLS peer;
  # nginx-light is the HTTP peer; python3 runs the TLS test server; unshare
  # (util-linux) and mount make the private namespaces; gcc's cc builds a
  # stand-in library; clang and its runtime build the fuzzers; the package
  # test needs cpack's file and dpkg-shlibdeps (dpkg-dev), man-db to render
  # the manual page and lintian to check the package. libssl-dev's headers
  # are read by one test alone, which checks the program's own declarations
  # of the library's entry points against them.
  test) packages+=(libgtest-dev openssl nginx-light util-linux mount gcc clang libclang-rt-14-dev
                   man-db dpkg-dev file lintian libssl-dev) ;;
  # The bench also reads large pages that documentation packages ship
  # (python3-doc; nodejs's own API page).
  bench) packages+=(libgtest-dev libbenchmark-dev openssl nginx-light hyperfine curl valgrind
                    gcc pkg-config libgumbo-dev libxml2-dev libcurl4-openssl-dev python3-bs4 python3-requests
                    python3-lxml python3-html5lib nodejs npm time python3-doc strace) ;;
  # The certificate-name fuzzer builds its certificates with the TLS
  # library's own headers and libcrypto (libssl-dev).
  fuzz) packages+=(clang libclang-rt-14-dev libssl-dev) ;;
  *) echo "usage: $0 [run|test|bench|fuzz]" >&2; exit 2 ;;
esac
# Host names outside ASCII are mapped by libidn2, opened at run time; the URL
# suite checks its declarations of the library against the library's header.
packages+=(libidn2-0)
[ "$need" = test ] && packages+=(libidn2-dev)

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

# invoke-rc.d and deb-systemd-invoke ask policy-rc.d before they start a
# service; 101 means "not now". One already there is put back afterwards.
policy=/usr/sbin/policy-rc.d
saved=$policy.scrap-saved
restore_policy() {
  rm -f "$policy"
  if [ -e "$saved" ]; then mv "$saved" "$policy"; fi
}
if [ -e "$policy" ]; then mv "$policy" "$saved"; fi
trap restore_policy EXIT
printf '#!/bin/sh\n# scrap tools/install-deps.sh: no service starts while it installs.\nexit 101\n' >"$policy"
chmod 755 "$policy"

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# Nor at the next boot: the nginx this installed is only a program for the
# tests, not a system service.
for p in "${missing[@]}"; do
  case "$p" in nginx*) ;; *) continue ;; esac
  if command -v systemctl >/dev/null; then
    systemctl disable nginx.service >/dev/null 2>&1 || true
  fi
  if command -v update-rc.d >/dev/null && [ -e /etc/init.d/nginx ]; then
    update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
  break
done
