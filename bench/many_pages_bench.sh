#!/bin/sh
# Many pages and one very large page in the links mode, from nginx on
# loopback:
#   - 1,000 pages of 10-50 KB: scrap --links (--parallel 8) against curl
#     --parallel --parallel-max 8 into /dev/null and a Python loop (requests
#     session, html5lib), under hyperfine; peak RSS of each (/usr/bin/time)
#   - a link-dense page of PAGE_MB (1000 by default): peak RSS, the time from
#     the first body byte to the first link printed, and end to end against
#     curl -s URL > /dev/null (hyperfine)
#
#   bench/many_pages_bench.sh [SCRAP_BINARY]     (default: build-bench/scrap)
#
# Everything generated stays in a scratch directory removed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/nginx.sh"
need_tools hyperfine curl /usr/bin/time
scrap=$(realpath "${1:-$here/../build-bench/scrap}")
page_mb=${PAGE_MB:-1000}
python=/usr/bin/python3
make_scratch
mkdir -p "$work/root"
"$python" "$here/gen_list_pages.py" small "$work/root" 1000
"$python" "$here/gen_list_pages.py" large "$work/root/big.html" "$page_mb"
start_nginx "$work" "$work/root" "" "keepalive_requests 100000;"
origin="http://127.0.0.1:$nginx_port"
i=0
: >"$work/list"
: >"$work/curl.cfg"
while [ $i -lt 1000 ]; do
  echo "$origin/p$i.html" >>"$work/list"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$origin/p$i.html" >>"$work/curl.cfg"
  i=$((i + 1))
done

echo "== 1,000 small pages"
hyperfine --warmup 2 --min-runs 10 -N --export-markdown "$work/small.md" \
  -n "scrap --links --parallel 8" "sh -c '$scrap --links --parallel 8 < $work/list > /dev/null 2>&1'" \
  -n "curl --parallel --parallel-max 8" "curl -s --parallel --parallel-max 8 -K $work/curl.cfg" >/dev/null
cat "$work/small.md"
hyperfine --runs 1 -N --export-markdown "$work/python.md" \
  -n "python requests + html5lib" "sh -c '$python $here/peers/html5lib_list.py < $work/list > /dev/null'" >/dev/null
cat "$work/python.md"
rss() { /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -1; }
echo "peak RSS (KiB), 1,000 pages: scrap $(/usr/bin/time -f %M "$scrap" --links --parallel 8 <"$work/list" 2>&1 >/dev/null | tail -1)" \
  "curl $(/usr/bin/time -f %M curl -s --parallel --parallel-max 8 -K "$work/curl.cfg" 2>&1 | tail -1)"

echo "== one page of $page_mb MB"
big="$origin/big.html"
echo "peak RSS (KiB), big page: scrap $(/usr/bin/time -f %M "$scrap" --links "$big" 2>&1 >/dev/null | tail -1)"
# The first body byte as curl sees it, and the first line as scrap prints it,
# each from its own start (connection set-up included in both).
first_byte=$(curl -s -o /dev/null -w '%{time_starttransfer}' "$big")
first_link=$("$python" - "$scrap" "$big" <<'PY'
import subprocess, sys, time
start = time.monotonic()
p = subprocess.Popen([sys.argv[1], "--links", sys.argv[2]], stdout=subprocess.PIPE)
p.stdout.readline()
print("%.6f" % (time.monotonic() - start))
p.kill()
PY
)
echo "first body byte (curl) ${first_byte}s, first link (scrap) ${first_link}s"
hyperfine --warmup 1 --min-runs 5 -N --export-markdown "$work/big.md" \
  -n "scrap --links" "sh -c '$scrap --links $big > /dev/null'" \
  -n "curl -s" "sh -c 'curl -s $big > /dev/null'" >/dev/null
cat "$work/big.md"
