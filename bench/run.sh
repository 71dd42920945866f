#!/usr/bin/env bash
# The side-by-side benchmark of scrap: builds a Release tree with the
# benchmarks, makes the pages (generated ones of 1, 10 and 100 MB, and large
# pages that documentation packages ship), serves them from nginx on
# loopback, and measures scrap, its peers (gumbo, libxml2, BeautifulSoup,
# cheerio) and the floors (cat, a memchr scan, curl, printing alone) with
# hyperfine, peak memory with /usr/bin/time, the parse with Google Benchmark
# and callgrind. Writes bench/RESULTS.md.
#
#   bench/run.sh            the whole bench (about 20 minutes)
#   bench/run.sh --quick    the 1 and 10 MB pages only, fewer runs
#   bench/run.sh --memory   only the peak memory per byte of page on pages of
#                           one kind (about a minute); prints its table and
#                           leaves RESULTS.md alone
#
# Environment: BENCH_BUILD (the build directory, default build-bench),
# BENCH_RESULTS (the file written, default bench/RESULTS.md).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${BENCH_BUILD:-$ROOT/build-bench}")
RESULTS=${BENCH_RESULTS:-$ROOT/bench/RESULTS.md}
MODE=full
case "${1:-}" in
  --quick) MODE=quick ;;
  --memory) MODE=memory ;;
  "") ;;
  *) echo "usage: $0 [--quick|--memory]" >&2; exit 2 ;;
esac

WORK=$BUILD/bench-run
PAGES=$WORK/pages
rm -rf "$WORK/data"
DATA=$WORK/data          # everything report.py reads
mkdir -p "$PAGES" "$DATA"/{hyperfine,rss,reports,callgrind,extra,memory}
START=$(date +%s)
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
# The machine may be busy with other work: as root, the bench and everything
# it starts (nginx and every program measured alike) run at a higher priority.
PRIORITY=0
if [ "$(id -u)" -eq 0 ] && renice -n -10 -p $$ >/dev/null 2>&1; then PRIORITY=-10; fi
log() { printf '[%4ds] %s\n' $(($(date +%s) - START)) "$*" >&2; }

# ---------------------------------------------------------------- build
log "building $BUILD (Release, benchmarks on)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_BENCH=ON -DSCRAP_TESTS=OFF >/dev/null
if [ "$MODE" = memory ]; then
  cmake --build "$BUILD" --target scrap parse_once >/dev/null
else
  cmake --build "$BUILD" >/dev/null
fi
NODE_DIR=$ROOT/bench/peers/node
if [ "$MODE" != memory ] && [ ! -d "$NODE_DIR/node_modules/cheerio" ]; then
  log "installing the node peer's packages (npm ci)"
  (cd "$NODE_DIR" && npm ci --no-audit --no-fund --silent)
fi

# ---------------------------------------------------------------- pages
# Generated pages are kept between runs while the generator is unchanged.
gen_stamp=$(sha256sum "$ROOT/bench/gen_page.py" | cut -c1-16)
declare -a PAGE_NAMES=()
declare -A PAGE_SOURCE=()
generate() {  # name size
  local file=$PAGES/$1.html
  if [ ! -f "$file" ] || [ "$(cat "$file.stamp" 2>/dev/null)" != "$gen_stamp" ]; then
    log "generating $1"
    python3 "$ROOT/bench/gen_page.py" "$2" "$file"
    echo "$gen_stamp" >"$file.stamp"
  fi
  PAGE_NAMES+=("$1")
  PAGE_SOURCE[$1]="bench/gen_page.py $2 (seed 20240601)"
}
shipped() {  # name path-glob
  local path
  path=$(compgen -G "$2" | head -n1 || true)
  if [ -z "$path" ]; then
    log "no $2 on this machine: $1 left out"
    return
  fi
  path=$(readlink -f "$path")  # the file as its package installed it
  cp "$path" "$PAGES/$1.html"
  PAGE_NAMES+=("$1")
  local pkg
  pkg=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1 || true)
  PAGE_SOURCE[$1]="$path${pkg:+ (package $pkg $(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null))}"
}
# Pages of one kind for the memory part: every family of both generators at
# 16 MiB (gen_attr_page.py's pages of attributes too, among them one link
# with two million valueless names), and the links at 1 MiB, where the fixed
# costs weigh more. The shape decides the figure: one link per div costs
# more per byte than lists of links, one element of distinct valueless names
# more than many elements of a few.
declare -a MEMORY_PAGES=()
attr_stamp=$(cat "$ROOT/bench/gen_page.py" "$ROOT/bench/gen_attr_page.py" | sha256sum | cut -c1-16)
generate_family() {  # family size [generator]
  local name=mem-$1-$2 file=$PAGES/mem-$1-$2.html generator=${3:-gen_page.py} stamp=$gen_stamp
  [ "$generator" = gen_page.py ] || stamp=$attr_stamp
  if [ ! -f "$file" ] || [ "$(cat "$file.stamp" 2>/dev/null)" != "$stamp" ]; then
    log "generating $name"
    if [ "$generator" = gen_page.py ]; then
      python3 "$ROOT/bench/gen_page.py" "$2" "$file" --family "$1"
    else
      python3 "$ROOT/bench/$generator" "$1" "$2" "$file"
    fi
    echo "$stamp" >"$file.stamp"
  fi
  MEMORY_PAGES+=("$name")
}
for family in $(python3 "$ROOT/bench/gen_page.py" --families); do generate_family "$family" 16M; done
for family in many-attrs valueless one-valueless four-attrs; do generate_family "$family" 16M gen_attr_page.py; done
generate_family links 1M
generate_family div-links 1M
printf '<p>x</p>\n' >"$PAGES/mem-tiny.html"

if [ "$MODE" != memory ]; then
  generate gen-1M 1M
  generate gen-10M 10M
fi
if [ "$MODE" = full ]; then
  generate gen-100M 100M
  shipped doc-python-genindex "/usr/share/doc/python3.*/html/genindex-all.html"
  shipped doc-python-contents "/usr/share/doc/python3.*/html/contents.html"
  shipped doc-nodejs-api /usr/share/doc/nodejs/api/all.html
fi

# ---------------------------------------------------------------- nginx
NGINX_DIR=$(mktemp -d /tmp/scrap-bench-nginx.XXXXXX)
. "$ROOT/bench/nginx.sh"
cleanup() {
  stop_nginx
  rm -rf "$NGINX_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_nginx "$NGINX_DIR" "$PAGES" || exit 1
PORT=$nginx_port
NGINX_PID=$nginx_pid
log "nginx (pid $NGINX_PID) serves $PAGES on 127.0.0.1:$PORT"
for p in "${PAGE_NAMES[@]}" "${MEMORY_PAGES[@]}" mem-tiny; do echo "http://127.0.0.1:$PORT/$p.html" >"$PAGES/$p.url"; done

# ---------------------------------------------------------------- memory
# Peak memory per byte of page, page by page: the peak resident set of the
# whole process (`/usr/bin/time -f %M`, the URL on standard input, the
# report into /dev/null, the page over plain http from this nginx), median
# of three runs, less the same for the tiny page (the program's own fixed
# memory), divided by the page's bytes; and where the tree's bytes go
# (bench/parse_once --memory).
peak_kib() {  # page -> median peak RSS in KiB of three runs
  local i
  for i in 1 2 3; do
    /usr/bin/time -f '%M' -o "$DATA/memory/time.out" "$BUILD/scrap" <"$PAGES/$1.url" >/dev/null 2>&1 || true
    cat "$DATA/memory/time.out"
  done | sort -n | sed -n 2p
}
memory_bench() {
  log "memory: peak RSS per byte of page"
  peak_kib mem-tiny >"$DATA/memory/tiny"
  for p in "${MEMORY_PAGES[@]}"; do
    {
      echo "size $(stat -c %s "$PAGES/$p.html")"
      echo "peak_kib $(peak_kib "$p")"
      "$BUILD/bench/parse_once" --memory "$PAGES/$p.html"
    } >"$DATA/memory/$p"
  done
}
if [ "$MODE" = memory ]; then
  memory_bench
  python3 "$ROOT/bench/report.py" --memory "$DATA" | tee "$WORK/memory.md"
  log "done in $(($(date +%s) - START)) s (the table is in $WORK/memory.md)"
  exit 0
fi

# ---------------------------------------------------------------- programs
B=$BUILD
declare -A PROG=(
  [scrap]="$B/scrap"
  [gumbo]="$B/bench/peers/gumbo_peer"
  [libxml2]="$B/bench/peers/libxml2_peer"
  [bs4]="/usr/bin/python3 $ROOT/bench/peers/bs4_peer.py"
  [cheerio]="node $NODE_DIR/cheerio_peer.mjs"
)
PROGRAMS=(scrap gumbo libxml2 bs4 cheerio)
SLOW=" bs4 cheerio "

# One run that keeps the report, under /usr/bin/time for the peak memory and
# the wall time. Returns the program's exit status.
report_run() {  # prog page
  local out=$DATA/reports/$1.$2.txt
  set +e
  /usr/bin/time -f '%M %e %x' -o "$DATA/rss/$1.$2" ${PROG[$1]} <"$PAGES/$2.url" >"$out" 2>"$DATA/reports/$1.$2.err"
  local rc=$?
  set -e
  # The line counts tell whether every program did the same job.
  {
    echo "bytes $(stat -c %s "$out")"
    echo "key_lines $(grep -c '^found key \[' "$out" || true)"
    echo "match_lines $(grep -c '^PATTERN MATCH$' "$out" || true)"
    echo "string_lines $(grep -c '^found string: ' "$out" || true)"
    echo "complete $(grep -c '^descriptor 3 content: ' "$out" || true)"
  } >"$DATA/reports/$1.$2.counts"
  return $rc
}

# hyperfine with a JSON export per measurement; a failing command leaves no
# file. Extra hyperfine options may follow the command.
hf() {  # label runs warmup command [option...]
  local label=$1 runs=$2 warm=$3 cmd=$4
  shift 4
  hyperfine --style none --runs "$runs" --warmup "$warm" --export-json "$DATA/hyperfine/$label.json" "$@" "$cmd" \
    >/dev/null 2>&1 || { log "  $label failed"; rm -f "$DATA/hyperfine/$label.json"; }
}

# The write calls of a command, counted by the kernel's tracepoint where perf
# can read it, else by strace (slow with millions of calls: small pages only).
count_writes() {  # out-file size command...
  local out=$1 size=$2
  shift 2
  if perf stat -x, -e syscalls:sys_enter_write -o "$out.perf" "$@" >/dev/null 2>&1; then
    awk -F, '/sys_enter_write/ {print $1}' "$out.perf" >"$out"
  elif [ "$size" -lt 5000000 ] && command -v strace >/dev/null &&
    strace -f -c -e trace=write -o "$out.strace" "$@" >/dev/null 2>&1; then
    awk '$NF == "write" {print $4}' "$out.strace" >"$out"
  fi
  rm -f "$out.perf" "$out.strace"
}

# Runs and warm-up runs by page size and program, to keep the whole bench
# near 20 minutes: the slow peers (seconds a megabyte) get fewer runs and sit
# out the largest page, where one run of theirs takes minutes.
runs_for() {  # page-size-bytes program  -> "runs warmup"
  local size=$1 kind=fast
  [[ "$SLOW" == *" $2 "* ]] && kind=slow
  [ "$2" = scrap ] && kind=ours
  if [ "$MODE" = quick ]; then
    case $kind in slow) echo "1 0" ;; *) echo "3 1" ;; esac
  elif [ "$size" -lt 2000000 ]; then
    case $kind in slow) echo "2 0" ;; *) echo "10 1" ;; esac
  elif [ "$size" -lt 50000000 ]; then
    case $kind in slow) echo "1 0" ;; *) echo "5 1" ;; esac
  else
    case $kind in slow) echo "0 0" ;; fast) echo "1 0" ;; ours) echo "3 1" ;; esac
  fi
}

# scrap's fixed cost: start-up (with the TLS context and its CA
# certificates), the prompt, and the end at once on empty input.
hf startup 20 3 "$B/scrap < /dev/null > /dev/null 2>&1" --ignore-failure

SCRAP_WORKS=0   # 1 once scrap has run end to end on some page
for page in "${PAGE_NAMES[@]}"; do
  file=$PAGES/$page.html
  url=$(cat "$PAGES/$page.url")
  size=$(stat -c %s "$file")
  log "page $page ($size bytes)"

  # Reports and peak memory, one run each; scrap first, for its report.
  scrap_ok=0
  for prog in "${PROGRAMS[@]}"; do
    read -r runs _ < <(runs_for "$size" "$prog")
    [ "$runs" = 0 ] && continue
    if report_run "$prog" "$page" && grep -q '^complete 1$' "$DATA/reports/$prog.$page.counts"; then
      [ "$prog" = scrap ] && scrap_ok=1 && SCRAP_WORKS=1
    else
      log "  $prog failed on $page: $(head -c 300 "$DATA/reports/$prog.$page.err")"
    fi
  done
  # Printing alone replays scrap's report; until scrap runs end to end,
  # gumbo's (the same lines with other markup) stands in.
  replay=$DATA/reports/scrap.$page.txt
  [ "$scrap_ok" = 1 ] || replay=$DATA/reports/gumbo.$page.txt
  echo "$(basename "$replay" | cut -d. -f1)" >"$DATA/reports/replay.$page"

  read -r runs warm < <(runs_for "$size" scrap)
  hf "cat.$page" "$runs" "$warm" "cat $file > /dev/null"
  hf "memchr.$page" "$runs" "$warm" "$B/bench/floors/memchr_scan $file > /dev/null"
  hf "curl.$page" "$runs" "$warm" "curl -s -o /dev/null $url"
  hf "writefloor.$page.null" "$runs" "$warm" "$B/bench/floors/write_floor $replay > /dev/null 2>&1"
  hf "writefloor.$page.pipe" "$runs" "$warm" "$B/bench/floors/write_floor $replay 2>/dev/null | cat > /dev/null"

  for prog in "${PROGRAMS[@]}"; do
    [ "$prog" = scrap ] && [ "$scrap_ok" = 0 ] && continue
    read -r runs warm < <(runs_for "$size" "$prog")
    [ "$runs" = 0 ] && continue
    log "  $prog: $runs runs"
    hf "$prog.$page.null" "$runs" "$warm" "${PROG[$prog]} < $PAGES/$page.url > /dev/null"
    hf "$prog.$page.pipe" "$runs" "$warm" "${PROG[$prog]} < $PAGES/$page.url | cat > /dev/null"
  done
  # scrap's own write calls, against the replay's.
  if [ "$scrap_ok" = 1 ]; then
    count_writes "$DATA/extra/writes.$page" "$size" sh -c "$B/scrap < $PAGES/$page.url" || true
  fi
  "$B/bench/floors/write_floor" "$replay" 2>"$DATA/extra/replay-writes.$page" >/dev/null || true
  # The large reports are not kept.
  find "$DATA/reports" -name "*.$page.txt" -size +50M -delete
done

memory_bench

# ---------------------------------------------------------------- parse
page_list=$(for p in "${PAGE_NAMES[@]}"; do printf '%s:' "$PAGES/$p.html"; done)
if [ -x "$B/bench/html_bench" ]; then
  log "Google Benchmark: parse throughput and tree size"
  filter="^(ParseHtml|Gumbo|LibXml2|PeakMemory/ParseHtml)/real_(gen|doc)-"
  [ "$MODE" = quick ] && filter="^(ParseHtml|PeakMemory/ParseHtml)/real_gen-"
  SCRAP_BENCH_PAGES=$page_list "$B/bench/html_bench" --benchmark_filter="$filter" \
    --benchmark_out="$DATA/extra/html_bench.json" --benchmark_out_format=json >/dev/null 2>"$DATA/extra/html_bench.err" ||
    log "html_bench failed: $(tail -n3 "$DATA/extra/html_bench.err")"
fi
if [ -x "$B/bench/parse_once" ]; then
  log "callgrind: one parse of gen-1M"
  valgrind --tool=callgrind --callgrind-out-file="$DATA/callgrind/parse.out" --toggle-collect='scrap::parseHtml*' \
    "$B/bench/parse_once" "$PAGES/gen-1M.html" >/dev/null 2>"$DATA/callgrind/parse.log" || true
  callgrind_annotate "$DATA/callgrind/parse.out" 2>/dev/null | head -n 60 >"$DATA/callgrind/parse.top" || true
fi
if [ "$SCRAP_WORKS" = 1 ]; then
  log "callgrind: scrap end to end on gen-1M"
  valgrind --tool=callgrind --callgrind-out-file="$DATA/callgrind/scrap.out" \
    "$B/scrap" <"$PAGES/gen-1M.url" >/dev/null 2>"$DATA/callgrind/scrap.log" || true
  callgrind_annotate "$DATA/callgrind/scrap.out" 2>/dev/null | head -n 60 >"$DATA/callgrind/scrap.top" || true
  callgrind_annotate --inclusive=yes --threshold=100 "$DATA/callgrind/scrap.out" 2>/dev/null \
    >"$DATA/callgrind/scrap.inclusive" || true
  # callgrind sees no time in the kernel, where printing spends it; a
  # sampling profile of the wall clock does (the software clock event works
  # where hardware counters do not).
  if perf record -q -e cpu-clock -o /dev/null true >/dev/null 2>&1; then
    log "perf: scrap end to end on gen-10M, sampled"
    perf record -q -e cpu-clock -F 2000 -o "$DATA/extra/perf.data" "$B/scrap" <"$PAGES/gen-10M.url" >/dev/null 2>&1 || true
    perf report -i "$DATA/extra/perf.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
      grep -v '^#' | grep -v '^$' | head -n 30 >"$DATA/extra/perf.top" || true
    perf report -i "$DATA/extra/perf.data" --no-children --sort dso --stdio 2>/dev/null |
      grep -v '^#' | grep -v '^$' | head -n 8 >"$DATA/extra/perf.dso" || true
    rm -f "$DATA/extra/perf.data"
  fi
fi

# ---------------------------------------------------------------- download
# The HTTP and TLS clients' own download benchmarks, when they are there,
# each with its own page and nginx: `download_bench.sh BUILD SIZE_MB` leaves
# hyperfine's JSON in BUILD/download_bench.json; `tls_download_bench.sh BUILD`
# (100 MB always) its Markdown table in bench/out/tls_download.md.
dl_mb=100
[ "$MODE" = quick ] && dl_mb=10
for script in download_bench tls_download_bench; do
  if [ -x "$ROOT/bench/$script.sh" ]; then
    log "$script.sh"
    rm -f "$BUILD/$script.json" "$ROOT/bench/out/tls_download.md"
    "$ROOT/bench/$script.sh" "$BUILD" "$dl_mb" >"$DATA/extra/$script.out" 2>"$DATA/extra/$script.err" ||
      log "$script.sh failed: $(tail -n3 "$DATA/extra/$script.err")"
    [ -f "$BUILD/$script.json" ] && cp "$BUILD/$script.json" "$DATA/extra/$script.json"
    [ "$script" = tls_download_bench ] && [ -f "$ROOT/bench/out/tls_download.md" ] &&
      cp "$ROOT/bench/out/tls_download.md" "$DATA/extra/$script.md"
  fi
done

# ---------------------------------------------------------------- report
{
  echo "mode=$MODE"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc=$(nproc)"
  echo "cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n1)"
  echo "memory=$(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
  echo "kernel=$(uname -r)"
  echo "commit=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null)$(git -C "$ROOT" diff --quiet 2>/dev/null || echo ' (with local changes)')"
  echo "compiler=$(c++ --version | head -n1)"
  echo "scrap_works=$SCRAP_WORKS"
  echo "priority=$PRIORITY"
  echo "duration=$(($(date +%s) - START))"
  # Other work on the machine shows in the times; the load tells how much there was.
  echo "load_before=$LOAD_BEFORE"
  echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "versions=gumbo $(pkg-config --modversion gumbo), libxml2 $(pkg-config --modversion libxml-2.0), libcurl $(pkg-config --modversion libcurl), $(/usr/bin/python3 --version), bs4 $(/usr/bin/python3 -c 'import bs4; print(bs4.__version__)'), requests $(/usr/bin/python3 -c 'import requests; print(requests.__version__)'), lxml $(/usr/bin/python3 -c 'import lxml; print(lxml.__version__)'), node $(node --version), cheerio $(node -p 'require(process.argv[1]).version' "$NODE_DIR/node_modules/cheerio/package.json"), nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*nginx\///'), $(hyperfine --version), $(valgrind --version)"
  for p in "${PAGE_NAMES[@]}"; do
    echo "page=$p|$(stat -c %s "$PAGES/$p.html")|$(sha256sum "$PAGES/$p.html" | cut -c1-16)|${PAGE_SOURCE[$p]}"
  done
} >"$DATA/meta"
log "writing $RESULTS"
python3 "$ROOT/bench/report.py" "$DATA" >"$RESULTS"
log "done in $(($(date +%s) - START)) s"
