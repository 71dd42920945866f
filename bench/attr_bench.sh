#!/usr/bin/env bash
# What attribute tables cost, measured (bench/ATTRIBUTES.md holds the figures
# of the last run):
#  1. peak RSS (/usr/bin/time -f %M) of scrap on 16 MiB pages that are mostly
#     attributes (bench/gen_attr_page.py), minus that of a tiny page's run,
#     as a multiple of the page;
#  2. one link with 60,000 valueless attributes whose names have one and the
#     same MurmurHash3 value, against 60,000 ordinary names of the same
#     length (bench/collision_page): scrap end to end under hyperfine, and
#     the instruction count of one parse (parse_once under callgrind);
#  3. string_table_bench: puts and lookups of both kinds of names.
#
#   bench/attr_bench.sh [BUILD_DIR] [SIZE]
#
# BUILD_DIR is a build configured with -DSCRAP_BENCH=ON (default: build);
# SIZE is the size of the memory pages (default 16M).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=${1:-$source_dir/build}
size=${2:-16M}
cmake --build "$build" --target scrap parse_once collision_page string_table_bench >/dev/null
need_tools hyperfine valgrind

make_scratch

site=$work/site
mkdir -p "$site"
printf '<html><body><div><a href="/x">x</a></div></body></html>\n' >"$site/tiny.html"
families="many-attrs valueless four-attrs"
for family in $families; do
  python3 "$source_dir/bench/gen_attr_page.py" "$family" "$size" "$site/$family.html"
done
"$build/bench/collision_page" colliding 60000 12 "$site/colliding.html"
"$build/bench/collision_page" ordinary 60000 12 "$site/ordinary.html"
start_nginx "$work" "$site"
url="http://127.0.0.1:$nginx_port"

# The least of three runs: the machine may be shared.
peak_kib() {
  local best=
  for _ in 1 2 3; do
    local kib
    kib=$(printf '%s\n' "$url/$1" | /usr/bin/time -f %M "$build/scrap" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}

echo "## Peak RSS above a tiny page's run"
echo
tiny=$(peak_kib tiny.html)
echo "| page | size | peak RSS | above the tiny page's | times the page |"
echo "|---|---:|---:|---:|---:|"
echo "| tiny | $(stat -c %s "$site/tiny.html") B | $tiny KiB | | |"
for family in $families; do
  bytes=$(stat -c %s "$site/$family.html")
  kib=$(peak_kib "$family.html")
  python3 -c "import sys; b, k, t = map(int, sys.argv[2:]); print(f'| {sys.argv[1]} | {b / 2**20:.1f} MiB | {k} KiB | {k - t} KiB | {(k - t) * 1024 / b:.2f} |')" \
    "$family" "$bytes" "$kib" "$tiny"
done

echo
echo "## 60,000 names on one link: equal hashes against ordinary names ($(stat -c %s "$site/colliding.html") bytes each)"
echo
hyperfine --warmup 2 --min-runs 10 --export-markdown "$work/collisions.md" \
  -n "ordinary names" "printf '%s\n' $url/ordinary.html | $build/scrap >/dev/null" \
  -n "names with equal hashes" "printf '%s\n' $url/colliding.html | $build/scrap >/dev/null" \
  >"$work/hyperfine.log"
cat "$work/collisions.md"
echo
echo "Instructions of one parse (callgrind, parse_once):"
echo
for kind in ordinary colliding; do
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$kind" "$build/bench/parse_once" \
    "$site/$kind.html" >/dev/null 2>"$work/callgrind.$kind.log"
  echo "- $kind: $(grep -o 'refs: *[0-9,]*' "$work/callgrind.$kind.log" | tr -s ' ' | cut -d' ' -f2)"
done

echo
echo "## string_table_bench"
echo
"$build/bench/string_table_bench" --benchmark_min_time=0.2 2>/dev/null
