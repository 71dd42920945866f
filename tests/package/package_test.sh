#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its control data and
# file list, has lintian check it (no error, no warning, and no hardening
# flag missing), unpacks it into a scratch root and runs the installed
# binary; also checks `cmake --install --strip` and that the manual page
# renders without warnings.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/scrap_*.deb)
control=$(dpkg-deb -f "$deb" Depends)
for dependency in zlib1g libssl3 ca-certificates; do
  grep -qE "(^|, )$dependency(,|$| )" <<<"$control" || fail "Depends lacks $dependency: $control"
done
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/scrap ./usr/share/man/man1/scrap.1.gz ./usr/share/doc/scrap/copyright \
            ./usr/share/doc/scrap/changelog.gz; do
  grep -qx "$file" <<<"$files" || fail "no $file in: $files"
done

# lintian's errors and warnings (an unstripped binary is one), and its notes
# on hardening, which it only shows as information: PIE and full RELRO.
# Fortified calls are left out: a binary whose calls all have sizes unknown
# at compile time has none to show. The stack protector lintian does not
# check: its failure routine must be linked.
report=$(lintian --display-info --fail-on none "$deb" 2>/dev/null)
problems=$(grep -E '^[EW]: |^I: [^ ]+ hardening-' <<<"$report" | grep -v ' hardening-no-fortify-functions' || true)
[ -z "$problems" ] || fail "lintian: $problems"

dpkg-deb -x "$deb" "$work/root"
symbols=$(readelf --dyn-syms -W "$work/root/usr/bin/scrap")
grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "no stack protector in the binary"
status=0
out=$("$work/root/usr/bin/scrap" </dev/null 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "installed binary exited $status"
[ "$out" = "URL:" ] || fail "installed binary printed: $out"
grep -q '^Error: unhandled exception: EOF reached \[EOFError\]$' "$work/err" || fail "stderr: $(cat "$work/err")"
zcat "$work/root/usr/share/man/man1/scrap.1.gz" | cmp -s - "$source/docs/scrap.1" || fail "packaged manual differs"
version=$(dpkg-deb -f "$deb" Version)
head -1 < <(zcat "$work/root/usr/share/doc/scrap/changelog.gz") | grep -q "^scrap ($version) " ||
  fail "the changelog's latest entry is not version $version"

cmake --install "$build" --strip --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/scrap" ] || fail "cmake --install put no bin/scrap"
[ -f "$work/prefix/share/man/man1/scrap.1.gz" ] || fail "cmake --install put no manual page"
[ -f "$work/prefix/share/doc/scrap/copyright" ] || fail "cmake --install put no copyright file"
file "$work/prefix/bin/scrap" | grep -q ', stripped' || fail "cmake --install --strip: $(file "$work/prefix/bin/scrap")"

warnings=$(man --warnings -l "$source/docs/scrap.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
echo "package: ok"
