#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its control data and
# file list, unpacks it into a scratch root and runs the installed binary;
# also checks `cmake --install` and that the manual page renders without
# warnings.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/scrap_*.deb)
control=$(dpkg-deb -f "$deb" Depends)
case "$control" in *libssl3*) ;; *) fail "Depends lacks libssl3: $control" ;; esac
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
grep -qx './usr/bin/scrap' <<<"$files" || fail "no ./usr/bin/scrap in: $files"
grep -qx './usr/share/man/man1/scrap.1.gz' <<<"$files" || fail "no manual page in: $files"

dpkg-deb -x "$deb" "$work/root"
status=0
out=$("$work/root/usr/bin/scrap" </dev/null 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "installed binary exited $status"
[ "$out" = "URL:" ] || fail "installed binary printed: $out"
grep -q '^Error: unhandled exception: EOF reached \[EOFError\]$' "$work/err" || fail "stderr: $(cat "$work/err")"
zcat "$work/root/usr/share/man/man1/scrap.1.gz" | cmp -s - "$source/docs/scrap.1" || fail "packaged manual differs"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/scrap" ] || fail "cmake --install put no bin/scrap"
[ -f "$work/prefix/share/man/man1/scrap.1.gz" ] || fail "cmake --install put no manual page"

warnings=$(man --warnings -l "$source/docs/scrap.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
echo "package: ok"
