#!/bin/sh
# Names every test the last ctest run in BUILD skipped, with the reason the
# test gave (GoogleTest's GTEST_SKIP message), one line each:
#   skipped: Suite.Name: the reason
# ctest counts a skipped test among the passed ones in its summary and lists
# it without the reason; this reads the reason from ctest's log.
# Usage: ctest-skips.sh BUILD
set -eu
log=${1:?usage: ctest-skips.sh BUILD}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; inside = 0; next }
  inside && /^\[  SKIPPED \]/ { inside = 0 }
  inside && NF { reason = reason (reason == "" ? "" : " ") $0 }
  /: Skipped$/ { inside = 1 }
  /^Skip regular expression found in output/ {
    printf "skipped: %s: %s\n", name, (reason == "" ? "(no reason given)" : reason)
  }
' "$log"
