#!/bin/sh
# Times a 100 MB download over TLS on loopback in one hyperfine run: scrap's
# HTTP client (getContent, the page kept in memory as the program keeps it),
# scrap's TLS socket layer alone (reading to the end, keeping nothing), and
# curl (to /dev/null). All fetch the same file from the same nginx, trusting
# the same test CA; the bench program is tls_fetch.
#
#   bench/tls_download_bench.sh [BUILD_DIR]
#
# BUILD_DIR is a build configured with -DSCRAP_BENCH=ON (default: build-bench,
# configured here when it is missing; tls_fetch is built in it). Results: hyperfine's table
# on standard output and bench/out/tls_download.md.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/bench/nginx.sh"
build=${1:-$source_dir/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRAP_BENCH=ON -DSCRAP_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tls_fetch >/dev/null
fetch=$build/bench/tls_fetch

make_scratch

# A CA and a localhost certificate signed by it (P-256, like the tests').
cd "$work"
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=scrap bench CA" -keyout ca.key -out ca.crt \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
  -keyout localhost.key -out localhost.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >ext.cnf
openssl x509 -req -in localhost.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile ext.cnf -out localhost.crt 2>/dev/null

mkdir site
head -c 100000000 /dev/urandom >site/big.bin

start_nginx "$work" "$work/site" ssl \
  "ssl_certificate $work/localhost.crt; ssl_certificate_key $work/localhost.key;"
port=$nginx_port

# Both clients must get the whole file before anything is timed.
url=https://127.0.0.1:$port/big.bin
for mode in "client $url" "socket 127.0.0.1 $port 127.0.0.1 /big.bin"; do
  # shellcheck disable=SC2086 # the mode's words are its arguments
  got=$("$fetch" $mode ca.crt)
  [ "$got" = 100000000 ] || { echo "tls_fetch $mode read $got bytes" >&2; exit 1; }
done

mkdir -p "$source_dir/bench/out"
hyperfine --warmup 2 --min-runs 15 \
  --export-markdown "$source_dir/bench/out/tls_download.md" \
  -n scrap-client "$fetch client $url $work/ca.crt" \
  -n scrap-socket "$fetch socket 127.0.0.1 $port 127.0.0.1 /big.bin $work/ca.crt" \
  -n curl "curl -s --cacert $work/ca.crt -o /dev/null $url"
