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
build=${1:-$source_dir/build-bench}
size_mb=${2:-100}
shift $(( $# > 2 ? 2 : $# ))

if [ ! -x "$build/bench/download_probe" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_BENCH=ON -DSCRAP_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target scrap download_probe >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes 1;
$user_line
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp_body;
  proxy_temp_path $work/tmp_proxy;
  fastcgi_temp_path $work/tmp_fastcgi;
  uwsgi_temp_path $work/tmp_uwsgi;
  scgi_temp_path $work/tmp_scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    root $work/site;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/page.html" && break
  sleep 0.05
done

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
