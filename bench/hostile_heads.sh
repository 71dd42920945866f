#!/usr/bin/env bash
# What a hostile response head costs the program: its peak resident memory
# (/usr/bin/time -f %M) and wall time for each head, next to a tiny page's run.
# A small server on loopback answers every connection with the head named by
# the case, then closes its side and reads until the program closes too.
#
#   bench/hostile_heads.sh [BUILD_DIR]
#
# BUILD_DIR holds the scrap binary (default: build). The figures of the last
# run are in bench/HOSTILE.md.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
[ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target scrap >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/server.py" <<'PY'
import socket, sys, threading

PAGE = b'<body><div><a href="/found">found</a></div></body>'
OK = b"HTTP/1.1 200 OK\r\n"

def length(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body

def repeat(piece, total):
    block = piece * max(1, (1 << 20) // len(piece))
    sent = 0
    while sent < total:
        yield block
        sent += len(block)

CASES = {
    "tiny page": lambda: [OK + length(PAGE)],
    "nine header lines of 900 KB (the largest head read)":
        lambda: [OK] + [b"X-Big-%d: %s\r\n" % (i, b"b" * 900000) for i in range(9)] + [length(PAGE)],
    "450 header lines of 900 KB": lambda: [OK] + [b"X-Big: " + b"b" * 900000 + b"\r\n"] * 450,
    "100,000 lines of one name": lambda: [OK] + [b"Set-Cookie: %d\r\n" % i for i in range(100000)],
    "10,000 distinct names (the most read)":
        lambda: [OK] + [b"X-Name-%d: v\r\n" % i for i in range(9999)] + [length(PAGE)],
    "a header line of 64 MB that never ends": lambda: [OK] + list(repeat(b"h", 64 << 20)),
    "a status line of 64 MB": lambda: [b"HTTP/1.1 200 "] + list(repeat(b"x", 64 << 20)),
    "endless header lines of 6 bytes": lambda: [OK] + list(repeat(b"X: v\r\n", 64 << 20)),
    "endless interim replies": lambda: list(repeat(b"HTTP/1.1 100 Continue\r\n\r\n", 64 << 20)),
}

def serve(conn, case):
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(65536)
            if not data:
                return
            head += data
        for piece in CASES[case]():
            conn.sendall(piece)
        conn.shutdown(socket.SHUT_WR)
        while conn.recv(65536):
            pass
    except OSError:
        pass
    finally:
        conn.close()

if sys.argv[1] == "list":
    print("\n".join(CASES))
    sys.exit()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
case = open(sys.argv[1]).read().strip()
while True:
    conn, _ = listener.accept()
    case = open(sys.argv[1]).read().strip()
    threading.Thread(target=serve, args=(conn, case), daemon=True).start()
PY

echo "tiny page" >"$work/case"
python3 "$work/server.py" "$work/case" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")/"

echo "| head | peak RSS | above the tiny page | wall time | outcome |"
echo "|---|---:|---:|---:|---|"
tiny_kb=
while IFS= read -r case; do
  echo "$case" >"$work/case"
  start=$(date +%s.%N)
  status=0
  # The run's peak is the larger of timeout's and scrap's, which it reaps.
  printf '%s\n' "$url" | /usr/bin/time -f %M -o "$work/rss" timeout -s KILL 120 "$build/scrap" \
    >"$work/out" 2>"$work/err" || status=$?
  end=$(date +%s.%N)
  kb=$(grep -E '^[0-9]+$' "$work/rss" | tail -1)
  [ -z "$tiny_kb" ] && tiny_kb=$kb
  outcome=$(grep -o 'Error: unhandled exception: .*' "$work/err" | sed 's/Error: unhandled exception: //' || true)
  [ -z "$outcome" ] && outcome="page"
  [ "$status" = 137 ] && outcome="still running after 120 s (killed)"
  printf '| %s | %.1f MiB | %.1f MiB | %.2f s | %s |\n' "$case" "$(echo "$kb / 1024" | bc -l)" \
    "$(echo "($kb - $tiny_kb) / 1024" | bc -l)" "$(echo "$end - $start" | bc -l)" "$outcome"
done < <(python3 "$work/server.py" list)
