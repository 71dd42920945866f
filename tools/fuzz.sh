#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus.
# Usage: fuzz.sh smoke   (a short run of every target, as CI does)
#        fuzz.sh long [SECONDS]  (each target for SECONDS, default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
seconds=${2:-600}
[ "$mode" = smoke ] && seconds=10

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSCRAP_FUZZ=ON -DSCRAP_TESTS=OFF >/dev/null
cmake --build build-fuzz >/dev/null
targets=$(find build-fuzz/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "fuzz: no targets yet"
  exit 0
fi
for target in $targets; do
  name=$(basename "$target")
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    "$work" "fuzz/corpus/${name#fuzz_}" >"build-fuzz/$name.log" 2>&1 || {
    tail -50 "build-fuzz/$name.log"
    exit 1
  }
done
echo "fuzz: all targets ran clean"
