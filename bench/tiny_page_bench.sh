#!/usr/bin/env bash
# Times a whole run on a tiny http page from nginx on loopback against curl
# fetching the same page, with hyperfine, and counts the run's instructions
# with callgrind: the figure that start-up work (the TLS library, the default
# context, its trusted certificates) dominates on small pages.
#
#   bench/tiny_page_bench.sh [SCRAP_BINARY] [HYPERFINE ARGS...]
#
# SCRAP_BINARY defaults to build-bench/scrap (a Release build, configured and
# built here when missing). Results go to stdout and, as JSON, next to the
# binary in tiny_page_bench.json.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
scrap=${1:-$source_dir/build-bench/scrap}
shift $(( $# > 0 ? 1 : 0 ))

if [ "$scrap" = "$source_dir/build-bench/scrap" ]; then
  [ -f "$source_dir/build-bench/build.ninja" ] ||
    cmake -S "$source_dir" -B "$source_dir/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_TESTS=OFF >/dev/null
  cmake --build "$source_dir/build-bench" --target scrap >/dev/null
fi
need_tools hyperfine

make_scratch

mkdir -p "$work/site"
printf '<html><body><div><a href="/a">a</a> <a href="/b">b</a></div></body></html>\n' >"$work/site/page.html"
start_nginx "$work" "$work/site"
url="http://127.0.0.1:$nginx_port/page.html"
printf '%s\n' "$url" >"$work/url"
"$scrap" <"$work/url" >"$work/out"
grep -q 'href="/b"' "$work/out" || { echo "scrap did not report the page:" >&2; cat "$work/out" >&2; exit 1; }

[ $# -gt 0 ] || set -- --warmup 5 --runs 30
json="$(dirname "$scrap")/tiny_page_bench.json"
hyperfine --export-json "$json" "$@" \
  -n curl "curl -s -o /dev/null $url" \
  -n scrap "$scrap <$work/url >/dev/null"
python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print("medians: curl %.1f ms, scrap %.1f ms, ratio %.2f"
      % (runs["curl"] * 1e3, runs["scrap"] * 1e3, runs["scrap"] / runs["curl"]))
PY

if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$scrap" <"$work/url" >/dev/null 2>"$work/callgrind.log"
  echo "callgrind: $(grep -o 'Collected : [0-9]*' "$work/callgrind.log" | tr -d 'Colectd: ') instructions for one run"
fi
