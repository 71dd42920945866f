#!/usr/bin/env bash
# Runs scrap while a bundled example page is served on loopback, so a first run
# needs no network: paste the URL it prints at the prompt.
set -euo pipefail
binary=${1:-build/scrap}
root="$(cd "$(dirname "$0")/.." && pwd)/examples"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
echo "Example page served at: http://127.0.0.1:$port/index.html" >&2
"$binary"
