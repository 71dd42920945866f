#!/usr/bin/env bash
# The links mode measured against the link listers people use instead, end to
# end from nginx on loopback (bench/LINKS.md holds the figures of the last run):
#  1. exactness: the lines of `scrap --links` against an HTML5 parser with the
#     URL standard's resolution (node: cheerio's parser and URL), html5lib
#     with urljoin and gumbo with libcurl, on each page, and against the first
#     on up to 400 documentation pages of the machine;
#  2. speed: `scrap --links URL` against `curl -s URL | PEER URL` for the
#     peers in bench/peers (gumbo with libcurl's URL API, html5lib, cheerio),
#     and the default report for comparison; hyperfine means into /dev/null
#     and into a pipe, and interleaved pairs against the gumbo peer (each pair
#     run in alternating order, the median of the ratios);
#  3. the page tokenizer alone (html5_bench, Google Benchmark).
#
#   bench/links_bench.sh [BUILD_DIR] [PAIRS]
#
# BUILD_DIR is a Release build configured with -DSCRAP_BENCH=ON (default:
# build-bench); PAIRS the number of interleaved pairs per page (default 20).
# The pages: bench/gen_page.py's 10 MB page and nodejs's API page (8 MB).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=$(realpath -m "${1:-$source_dir/build-bench}")
pairs=${2:-20}
# Debian's python3, which has html5lib (a python3 of its own on PATH may not).
python=/usr/bin/python3
need_tools hyperfine curl node "$python"
cmake --build "$build" --target scrap gumbo_links html5_bench >/dev/null
node_dir=$source_dir/bench/peers/node
[ -d "$node_dir/node_modules/cheerio" ] || (cd "$node_dir" && npm ci --no-audit --no-fund --silent)

make_scratch
site=$work/site
mkdir -p "$site"
python3 "$source_dir/bench/gen_page.py" 10M "$site/gen-10M.html"
pages=gen-10M.html
if [ -f /usr/share/doc/nodejs/api/all.html ]; then
  cp /usr/share/doc/nodejs/api/all.html "$site/nodejs-api.html"
  pages="$pages nodejs-api.html"
fi
# Documentation pages of this machine: every second HTML file of 2 KB or more
# under /usr/share/doc, up to 400.
mkdir -p "$site/docs"
doc_pages=0
while IFS= read -r file; do
  doc_pages=$((doc_pages + 1))
  cp "$file" "$site/docs/$doc_pages.html"
done < <(find /usr/share/doc -name '*.html' -type f -size +2k 2>/dev/null | sort | awk 'NR % 2 == 1' | head -400)
start_nginx "$work" "$site"
origin="http://127.0.0.1:$nginx_port"

scrap=$build/scrap
gumbo="$build/bench/peers/gumbo_links"
html5lib="$python $source_dir/bench/peers/html5lib_links.py"
cheerio="node $node_dir/links_peer.mjs"

echo "# The links mode against its peers"
echo
echo "$(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git -C "$source_dir" rev-parse --short HEAD), $(nproc) cores," \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)."
echo

echo "## Exactness"
echo
echo "| page | links (scrap) | lines differing from cheerio + URL | from html5lib + urljoin | from gumbo + libcurl |"
echo "|---|---:|---:|---:|---:|"
for page in $pages; do
  url=$origin/$page
  "$scrap" --links "$url" >"$work/scrap.txt"
  curl -s "$url" | $cheerio "$url" >"$work/cheerio.txt"
  curl -s "$url" | $html5lib "$url" >"$work/html5lib.txt"
  curl -s "$url" | "$gumbo" "$url" >"$work/gumbo.txt"
  differing() { diff "$work/scrap.txt" "$1" | grep -c '^[<>]' || true; }
  echo "| $page | $(wc -l <"$work/scrap.txt") | $(differing "$work/cheerio.txt") |" \
    "$(differing "$work/html5lib.txt") | $(differing "$work/gumbo.txt") |"
done
echo

echo "### $doc_pages documentation pages (/usr/share/doc) against cheerio + URL"
echo
doc_links=0
doc_differing=0
for i in $(seq 1 "$doc_pages"); do
  url=$origin/docs/$i.html
  "$scrap" --links "$url" >"$work/scrap.txt"
  curl -s "$url" | $cheerio "$url" >"$work/cheerio.txt"
  doc_links=$((doc_links + $(wc -l <"$work/cheerio.txt")))
  cmp -s "$work/scrap.txt" "$work/cheerio.txt" || doc_differing=$((doc_differing + 1))
done
echo "$doc_links links on $doc_pages pages; pages whose lines differ in any way: **$doc_differing**."
echo

# The mean of hyperfine's runs, in milliseconds, from its JSON export.
mean_ms() { $python -c 'import json, sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"] * 1000))' "$1"; }
timed() {  # output runs command
  hyperfine -N --output="$1" --warmup 1 --runs "$2" --export-json "$work/h.json" "$3" >/dev/null 2>&1 ||
    hyperfine --output="$1" --warmup 1 --runs "$2" --export-json "$work/h.json" "$3" >/dev/null
  mean_ms "$work/h.json"
}

echo "## Speed, end to end (hyperfine means, ms)"
echo
echo "| page | into | scrap --links | scrap (report) | curl \| gumbo | curl \| html5lib | curl \| cheerio | gumbo / scrap | html5lib / scrap | cheerio / scrap |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for page in $pages; do
  url=$origin/$page
  for output in null pipe; do
    s=$(timed "$output" 20 "$scrap --links $url")
    r=$(timed "$output" 10 "$scrap -s $url")
    g=$(timed "$output" 20 "sh -c 'curl -s $url | $gumbo $url'")
    h=$(timed "$output" 2 "sh -c 'curl -s $url | $html5lib $url'")
    c=$(timed "$output" 5 "sh -c 'curl -s $url | $cheerio $url'")
    $python -c 'import sys; p, o, s, r, g, h, c = sys.argv[1:3] + [float(x) for x in sys.argv[3:]]
print(f"| {p} | {o} | {s} | {r} | {g} | {h} | {c} | **{g / s:.1f}x** | **{h / s:.1f}x** | **{c / s:.1f}x** |")' \
      "$page" "$([ "$output" = null ] && echo /dev/null || echo 'a pipe')" "$s" "$r" "$g" "$h" "$c"
  done
done
echo

echo "## Interleaved pairs against curl | gumbo ($pairs pairs per page and output)"
echo
echo "| page | into | median ratio gumbo / scrap | quartiles | scrap median (ms) |"
echo "|---|---|---:|---|---:|"
for page in $pages; do
  url=$origin/$page
  for output in devnull pipe; do
    $python - "$page" "$output" "$pairs" "$scrap --links $url" "curl -s $url | $gumbo $url" <<'PY'
import statistics, subprocess, sys, time
page, output, pairs, ours, theirs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
sink = " > /dev/null" if output == "devnull" else " | cat > /dev/null"
def run(command):
    start = time.perf_counter()
    subprocess.run("(" + command + ")" + sink, shell=True, check=True)
    return time.perf_counter() - start
ratios, mine = [], []
for i in range(pairs):
    if i % 2:
        t = run(theirs); s = run(ours)
    else:
        s = run(ours); t = run(theirs)
    ratios.append(t / s); mine.append(s)
q = statistics.quantiles(ratios, n=4)
into = "/dev/null" if output == "devnull" else "a pipe"
print(f"| {page} | {into} | **{statistics.median(ratios):.1f}x** | {q[0]:.1f} to {q[2]:.1f} | {statistics.median(mine) * 1000:.1f} |")
PY
  done
done
echo

echo "## The page tokenizer alone (html5_bench, MB/s)"
echo
echo "| benchmark | throughput |"
echo "|---|---:|"
"$build/bench/html5_bench" --benchmark_filter='generated_10MB|real_all' --benchmark_min_time=0.5 \
  --benchmark_format=json 2>/dev/null | $python -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print("| %s | %.0f |" % (b["name"], b["bytes_per_second"] / 1e6))'
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
