#!/usr/bin/env bash
# What hostile input costs the program, measured (bench/HOSTILE.md holds the
# figures of the last run):
#  1. peak memory (its VmHWM, sampled every 10 ms) and wall time of every run of the
#     HostilePages end-to-end tests, the text page at TEXT_MB MiB;
#  2. a million-link report written to /dev/null, into a pipe that is read,
#     and into a pipe whose reader has gone (`| head -1`), under hyperfine.
#
#   bench/hostile_bench.sh [BUILD_DIR] [TEXT_MB]
#
# BUILD_DIR is a build with the tests (default: build); TEXT_MB defaults to 500.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=${1:-$source_dir/build}
text_mb=${2:-500}
cmake --build "$build" --target scrap test_e2e >/dev/null
need_tools hyperfine

make_scratch

echo "## Hostile pages (text page: $text_mb MiB)"
SCRAP_HOSTILE_TEXT_MB=$text_mb "$build/tests/test_e2e" --gtest_filter='HostilePages.*' \
  --gtest_output="xml:$work/pages.xml" >"$work/pages.log" 2>&1 || { tail -40 "$work/pages.log"; exit 1; }
python3 - "$work/pages.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
runs = {}
for prop in ET.parse(sys.argv[1]).iter("property"):
    name, value = prop.get("name"), prop.get("value")
    for field in ("_page_bytes", "_output_bytes", "_peak_rss_kb", "_seconds"):
        if name.endswith(field):
            runs.setdefault(name[: -len(field)], {})[field[1:]] = float(value)
def size(n):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return f"{n / scale:.1f} {unit}"
    return f"{n:.0f} B"
print("| run | page | output | peak RSS | wall time |")
print("|---|---:|---:|---:|---:|")
for name, r in runs.items():
    print(f"| {name} | {size(r['page_bytes'])} | {size(r['output_bytes'])} "
          f"| {size(r['peak_rss_kb'] * 1024)} | {r['seconds']:.2f} s |")
PY
echo "(a run recorded several times, as the nesting one for each tag, shows its last)"

# The million-link page for the pipe runs.
mkdir -p "$work/site"
python3 - "$work/site/links.html" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("<div>\n")
    for i in range(1000000):
        out.write(f'<a href="/{i}">link {i}</a>\n')
    out.write("</div>\n")
PY
start_nginx "$work" "$work/site"
port=$nginx_port
url="http://127.0.0.1:$port/links.html"

echo
echo "## A million-link report ($(stat -c %s "$work/site/links.html") bytes of page)"
hyperfine --warmup 1 --min-runs 5 --export-markdown "$work/pipes.md" \
  -n "to /dev/null" "printf '%s\n' $url | $build/scrap >/dev/null" \
  -n "into a pipe that is read" "printf '%s\n' $url | $build/scrap | cat >/dev/null" \
  -n "into a pipe whose reader has gone" "printf '%s\n' $url | $build/scrap | head -1 >/dev/null" \
  >"$work/hyperfine.log"
cat "$work/pipes.md"
