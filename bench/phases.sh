#!/usr/bin/env bash
# Where a whole run's time goes, page by page: the link-dense pages of 1, 10
# and 100 MB and a real documentation page, served by nginx on loopback.
#
#   bench/phases.sh [BUILD_DIR] [OTHER_SCRAP]
#
# For each page, into /dev/null and into a pipe (`| cat > /dev/null`):
#   - the whole run of scrap, curl alone (the download), and the two fastest
#     peers as their users would run them: gumbo_peer and libxml2_peer with
#     their lines through stdio's full buffer (PEER_STDIO=1); hyperfine
#     means, in ns per page byte;
#   - the write calls of a whole run (strace -c);
#   - each phase after the download in time (report_phases: parse, search,
#     serialization, and the report as written, whose remainder past search
#     and serialization is copying and writes);
#   - each phase in instructions per page byte (callgrind's inclusive counts
#     of a whole run: the download (getContent; the kernel's work is not
#     counted), parseHtml, getEntryFromHtml, addToString and addInnerText,
#     the write calls' own code), 100 MB page left out.
# PHASES_PAGES (default "gen-1M gen-10M gen-100M doc-nodejs-api") picks pages.
# OTHER_SCRAP, a scrap binary of another commit, is measured beside it for
# the whole run's figures. BUILD_DIR (default build-bench) is configured
# with -DSCRAP_BENCH=ON here when missing. Raw output: BUILD_DIR/phases/.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=$(cd "${1:-$source_dir/build-bench}" 2>/dev/null && pwd || echo "${1:-$source_dir/build-bench}")
other=${2:-}
need_tools hyperfine strace valgrind callgrind_annotate curl
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_BENCH=ON -DSCRAP_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target scrap report_phases gumbo_peer libxml2_peer >/dev/null
out=$build/phases
pages=$out/pages
mkdir -p "$pages"
for size in 1M 10M 100M; do
  [ -f "$pages/gen-$size.html" ] || python3 "$source_dir/bench/gen_page.py" "$size" "$pages/gen-$size.html"
done
real=/usr/share/doc/nodejs/api/all.html
[ -f "$real" ] && cp "$(readlink -f "$real")" "$pages/doc-nodejs-api.html"

pages_measured=${PHASES_PAGES:-gen-1M gen-10M gen-100M doc-nodejs-api}
make_scratch
start_nginx "$work" "$pages" || exit 1
programs() {  # name command-with-URL-on-stdin
  echo "scrap $build/scrap"
  [ -n "$other" ] && echo "other $other"
  echo "peer env PEER_STDIO=1 $build/bench/peers/gumbo_peer"
  echo "peer-libxml2 env PEER_STDIO=1 $build/bench/peers/libxml2_peer"
}
per_byte() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) * 1e9 / int(sys.argv[2])))" "$@"; }
# The inclusive instructions of the functions matching a pattern, summed
# over the top-level entries callgrind_annotate lists.
inclusive() {  # callgrind.out pattern
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v pat="$2" '$0 ~ pat && $0 !~ /\x27[0-9]/ { gsub(",", "", $1); s += $1 } END { print s + 0 }'
}

echo "| page | bytes | into | program | ns per byte | write calls |"
echo "|---|---:|---|---|---:|---:|"
for page in $pages_measured; do
  [ -f "$pages/$page.html" ] || continue
  bytes=$(stat -c %s "$pages/$page.html")
  url="http://127.0.0.1:$nginx_port/$page.html"
  echo "$url" >"$out/$page.url"
  runs=10
  [ "$page" = gen-100M ] && runs=3
  for into in null pipe; do
    sink='>/dev/null'
    [ "$into" = pipe ] && sink='| cat >/dev/null'
    while read -r name command; do
      hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/$page-$name-$into.json" \
        "sh -c '$command <$out/$page.url $sink'" >/dev/null 2>&1 ||
        hyperfine --warmup 1 --runs "$runs" --export-json "$out/$page-$name-$into.json" \
          "$command <$out/$page.url $sink" >/dev/null
      mean=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" \
        "$out/$page-$name-$into.json")
      writes=$(sh -c "strace -f -c -e trace=write,writev -o $out/strace.txt $command <$out/$page.url $sink" \
        >/dev/null 2>&1; awk '$NF == "write" || $NF == "writev" { s += $4 } END { print s + 0 }' "$out/strace.txt")
      echo "| $page | $bytes | $into | $name | $(per_byte "$mean" "$bytes") | $writes |"
    done < <(programs)
    hyperfine --warmup 1 --runs "$runs" --export-json "$out/$page-curl-$into.json" \
      "curl -s $url $sink" >/dev/null
    mean=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" \
      "$out/$page-curl-$into.json")
    echo "| $page | $bytes | $into | curl alone | $(per_byte "$mean" "$bytes") | |"
  done
done

echo
echo "Phases after the download, best of 5 (report_phases), ns per page byte:"
echo
echo "| page | into | parse | search | serialization | report as written | copies and writes |"
echo "|---|---|---:|---:|---:|---:|---:|"
for page in $pages_measured; do
  [ -f "$pages/$page.html" ] || continue
  for into in null pipe; do
    if [ "$into" = null ]; then
      "$build/bench/report_phases" "$pages/$page.html" 5 2>"$out/$page-phases-$into.txt" >/dev/null
    else
      "$build/bench/report_phases" "$pages/$page.html" 5 2>"$out/$page-phases-$into.txt" | cat >/dev/null
    fi
    python3 - "$out/$page-phases-$into.txt" "$page" "$into" <<'PY'
import sys
f = dict(line.split() for line in open(sys.argv[1]))
n = int(f["page_bytes"])
ns = lambda k: float(f[k]) * 1e9 / n
rest = ns("report") - ns("search") - ns("serialize")
print("| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f |" % (sys.argv[2], sys.argv[3], ns("parse"), ns("search"),
      ns("serialize"), ns("report"), rest))
PY
  done
done

echo
echo "Instructions per page byte of a whole run into /dev/null (callgrind, inclusive):"
echo
echo "| page | program | whole run | download | parse | report | serialization | writes' own code |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for page in $pages_measured; do
  [ "$page" = gen-100M ] && continue
  [ -f "$pages/$page.html" ] || continue
  bytes=$(stat -c %s "$pages/$page.html")
  while read -r name command; do
    case $name in peer*) continue ;; esac
    cg=$out/$page-$name.callgrind
    valgrind --tool=callgrind --callgrind-out-file="$cg" $command <"$out/$page.url" >/dev/null 2>"$cg.log"
    total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' <(callgrind_annotate "$cg" 2>/dev/null))
    python3 - "$bytes" "$page" "$name" "$total" \
      "$(inclusive "$cg" 'scrap::getContent\(')" "$(inclusive "$cg" 'scrap::parseHtml\(')" \
      "$(inclusive "$cg" 'scrap::getEntryFromHtml\(')" \
      "$(inclusive "$cg" 'scrap::addToString\(scrap::MarkupBuffer|scrap::addToString\(std::|scrap::addInnerText\(')" \
      "$(inclusive "$cg" 'scrap::writeFully\(|linux/write.c:write ')" <<'PY'
import sys
n = int(sys.argv[1])
v = [int(x) / n for x in sys.argv[4:]]
print("| %s | %s | " % (sys.argv[2], sys.argv[3]) + " | ".join("%.1f" % x for x in v) + " |")
PY
  done < <(programs)
done
