#!/usr/bin/env bash
# Runs the README's two commands on a bare Debian root, as a newcomer's
# machine would: the minimal root that `mmdebstrap --variant=minbase` makes
# (no compiler, no make, no git, no python3, no CA bundle), from this
# machine's own apt sources. The checkout's HEAD is copied in, the first
# command is given the example page's URL it prints and must print the
# report, the second must pass every test. Prints the time of each, what
# each installed and the test counts. Needs root (chroot, mounts).
#
#   tools/fresh-machine-check.sh
#
# Environment:
#   FRESH_CACHE   where the root's tarball is kept between runs
#                 (default ~/.cache/scrap-fresh-machine); FRESH_REFRESH=1
#                 makes a new one
#   FRESH_SUITE   the Debian suite (default: this machine's, e.g. bookworm)
#   FRESH_WORK    where the root is unpacked (default: a new directory under
#                 /var/tmp, removed afterwards unless FRESH_KEEP=1)
#   FRESH_TREE    HEAD (default) or worktree: the tracked files as they stand
#   JOBS          parallel build and test jobs inside (default 8)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${FRESH_CACHE:-$HOME/.cache/scrap-fresh-machine}
suite=${FRESH_SUITE:-$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")}
tarball=$cache/$suite-minbase.tar
jobs=${JOBS:-8}
tree=${FRESH_TREE:-HEAD}
fail() { echo "fresh-machine-check: $*" >&2; exit 1; }
say() { echo "fresh-machine-check: $*" >&2; }

[ "$(id -u)" -eq 0 ] || fail "needs root (chroot and mounts)"
command -v git >/dev/null || fail "needs git to copy the checkout"

# --- the root -----------------------------------------------------------
if [ ! -f "$tarball" ] || [ "${FRESH_REFRESH:-0}" = 1 ]; then
  if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
  fi
  # This machine's own sources, one argument per file (deb822 or one-line).
  sources=()
  [ -s /etc/apt/sources.list ] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  [ ${#sources[@]} -gt 0 ] || fail "no apt sources on this machine"
  mkdir -p "$cache"
  say "making the $suite minbase root into $tarball"
  started=$SECONDS
  mmdebstrap --quiet --variant=minbase --format=tar "$suite" "$tarball.part" "${sources[@]}"
  mv "$tarball.part" "$tarball"
  say "root made in $((SECONDS - started)) s"
fi

work=${FRESH_WORK:-$(mktemp -d /var/tmp/scrap-fresh.XXXXXX)}
root=$work/root
mkdir -p "$root"
[ -z "$(ls -A "$root")" ] || fail "$root is not empty"

# Processes still running inside the root: they would keep its namespace
# and hold files; a test that left one (an nginx, say) shows up here.
inside_root() {
  local p link
  for p in /proc/[0-9]*; do
    link=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$link" = "$root" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  local pids
  pids=$(inside_root)
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
  if [ "${FRESH_KEEP:-0}" = 1 ]; then
    say "kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

tar -C "$root" -xf "$tarball"
for tool in make git gcc g++ cc python3 cmake; do
  if chroot "$root" sh -c "command -v $tool" >/dev/null 2>&1; then fail "the bare root already has $tool"; fi
done
[ ! -e "$root/etc/ssl/certs/ca-certificates.crt" ] || fail "the bare root already has a CA bundle"

# What every installed system has and minbase leaves out: the hosts file
# with the loopback names, and a resolver configuration (this machine's).
cat >"$root/etc/hosts" <<'EOF'
127.0.0.1	localhost
::1		localhost ip6-localhost ip6-loopback
ff02::1		ip6-allnodes
ff02::2		ip6-allrouters
EOF
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mkdir -p "$root/work/scrap"
if [ "$tree" = worktree ]; then
  (cd "$source_dir" && git ls-files -z | tar --null -T - -cf -) | tar -C "$root/work/scrap" -xf -
else
  git -C "$source_dir" archive HEAD | tar -C "$root/work/scrap" -xf -
fi
say "checkout ($tree, $(git -C "$source_dir" rev-parse --short HEAD)) copied into $root/work/scrap"

# Runs a shell command inside the root, as root with a plain environment, in
# a private mount namespace: the root is bound onto itself (so that the
# tests' own `unshare --propagation private` finds a mount at "/"), with
# /proc, /dev and /sys. Every mount goes away with the namespace.
in_root() {
  unshare --mount --propagation private sh -c '
    root=$1; shift
    mount --bind "$root" "$root" &&
    mount -t proc proc "$root/proc" &&
    mount --rbind /dev "$root/dev" &&
    mount -t sysfs sysfs "$root/sys" || exit 125
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb JOBS="$JOBS" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/sh -c "cd /work/scrap && $*"
  ' in_root "$root" "$@"
}
export JOBS=$jobs

# Packages installed and their size (dpkg's Installed-Size, in MB).
package_figures() {
  chroot "$root" dpkg-query -W -f='${db:Status-Status} ${Installed-Size}\n' |
    awk '$1 == "installed" { n++; kb += $2 } END { printf "%d %d\n", n, kb / 1024 }'
}
read -r base_count base_mb < <(package_figures)
say "bare root: $base_count packages, $base_mb MB"

# --- the first command: build, serve the example page, reach the prompt ----
first=$(awk '/^## Two commands/ { on = 1; next } on && /^    [^ ]/ { sub(/^    /, ""); sub(/[ \t]+#.*/, ""); print; exit }' "$source_dir/README.md")
second=$(awk '/^## Two commands/ { on = 1; next } on && /^    [^ ]/ { n++; if (n == 2) { sub(/^    /, ""); sub(/[ \t]+#.*/, ""); print; exit } }' "$source_dir/README.md")
[ -n "$first" ] && [ -n "$second" ] || fail "no two commands in README.md"

say "first command: $first"
fifo=$work/run.in
mkfifo "$fifo"
started=$SECONDS
in_root "$first" <"$fifo" >"$work/run.out" 2>"$work/run.err" &
runner=$!
exec 3>"$fifo"
url=
deadline=$((SECONDS + 3600))
while [ -z "$url" ] && kill -0 "$runner" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  url=$(sed -n 's/^Example page served at: \(http:[^ ]*\)$/\1/p' "$work/run.err" | head -1)
  [ -n "$url" ] || sleep 1
done
# Only once the prompt is there is the URL typed, as a person would.
while [ -n "$url" ] && ! grep -q '^URL:$' "$work/run.out" && kill -0 "$runner" 2>/dev/null; do sleep 0.2; done
[ -n "$url" ] && printf '%s\n' "$url" >&3
exec 3>&-
run_status=0
wait "$runner" || run_status=$?
run_seconds=$((SECONDS - started))
read -r run_count run_mb < <(package_figures)
if [ -z "$url" ] || [ $run_status -ne 0 ] ||
   ! grep -qxF "given url is: $url" "$work/run.out" ||
   ! grep -q '^found key \[href\] in : <a href="/about.html">About this page</a>$' "$work/run.out"; then
  tail -40 "$work/run.err" >&2
  cat "$work/run.out" >&2
  fail "the first command did not print the report (status $run_status, url '${url:-none}')"
fi
say "first command: report printed for $url in ${run_seconds} s;" \
  "installed $((run_count - base_count)) packages, $((run_mb - base_mb)) MB"
leftover=$(inside_root)
[ -z "$leftover" ] || fail "the first command left processes running: $leftover"

# --- the second command: every test -----------------------------------------
say "second command: $second"
started=$SECONDS
test_status=0
in_root "$second" </dev/null >"$work/test.log" 2>&1 || test_status=$?
test_seconds=$((SECONDS - started))
read -r test_count test_mb < <(package_figures)
counts=$(awk '/tests passed, [0-9]+ tests? failed out of/ { failed += $4; total += $NF; runs++ }
              /^[ \t]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
              END { printf "%d passed, %d failed, %d skipped in %d ctest runs", total - failed - skipped, failed, skipped, runs }' \
         "$work/test.log")
grep '^skipped: ' "$work/test.log" >&2 || true
grep -E '^fuzz: ' "$work/test.log" | tail -1 >&2 || true
say "second command: status $test_status in ${test_seconds} s; tests: $counts;" \
  "installed $((test_count - run_count)) more packages, $((test_mb - run_mb)) MB" \
  "($((test_count - base_count)) packages, $((test_mb - base_mb)) MB on the bare root)"
leftover=$(inside_root)
if [ -n "$leftover" ]; then
  ps -o pid,args -p "$(echo $leftover | tr ' ' ,)" >&2 || true
  fail "the second command left processes running"
fi
if [ $test_status -ne 0 ]; then
  cp "$work/test.log" "$cache/last-test.log" 2>/dev/null && say "its output: $cache/last-test.log"
  grep -E -A3 'FAILED|Failure|\(Failed\)|Error ' "$work/test.log" | tail -60 >&2
  fail "the second command failed"
fi
say "both commands passed on the bare $suite root"
