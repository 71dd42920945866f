#!/usr/bin/env bash
# Times the download of a generated page from nginx on loopback: the whole
# program (stdout to /dev/null), the HTTP client alone (download_probe), and
# curl, in the same run, with hyperfine.
#
#   bench/download_bench.sh [BUILD_DIR] [SIZE_MB] [HYPERFINE ARGS...]
#
# BUILD_DIR is a build configured with -DSCRAP_BENCH=ON (default: build-bench,
# configured and built here when missing). Results go to stdout and, as
# JSON, to $BUILD_DIR/download_bench.json.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=${1:-$source_dir/build-bench}
size_mb=${2:-100}
shift $(( $# > 2 ? 2 : $# ))

if [ ! -x "$build/bench/download_probe" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_BENCH=ON -DSCRAP_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target scrap download_probe >/dev/null
need_tools hyperfine

make_scratch

# A page of links, as the program would meet them, of about SIZE_MB MiB.
mkdir -p "$work/site"
python3 - "$work/site/page.html" "$size_mb" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2]) << 20
row = '<div class="row"><a href="/item/{0}" title="item {0}">item {0}</a> <span>text {0}</span></div>\n'
with open(path, "w") as out:
    out.write("<html><head><title>bench</title></head><body>\n")
    written, i = 0, 0
    while written < size:
        line = row.format(i)
        out.write(line)
        written += len(line)
        i += 1
    out.write("</body></html>\n")
PY
bytes=$(stat -c %s "$work/site/page.html")

start_nginx "$work" "$work/site"
port=$nginx_port

url="http://127.0.0.1:$port/page.html"
got=$("$build/bench/download_probe" "$url")
[ "$got" = "$bytes" ] || { echo "download_probe read $got of $bytes bytes" >&2; exit 1; }
echo "page: $bytes bytes at $url"

# Extra arguments replace the default run counts.
[ $# -gt 0 ] || set -- --warmup 3 --min-runs 20
hyperfine --export-json "$build/download_bench.json" "$@" \
  -n curl "curl -s -o /dev/null $url" \
  -n download_probe "$build/bench/download_probe $url" \
  -n scrap "printf '%s\n' $url | $build/scrap >/dev/null"
