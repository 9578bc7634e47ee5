#!/usr/bin/env bash
# Runs every benchmark binary of the build and keeps the "BENCH ..." lines.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
status=0
for bin in "$build"/bin/bench_*; do
  [ -x "$bin" ] || continue
  echo "# $(basename "$bin")" >&2
  ./tools/with-display.sh "$bin" 2>/dev/null | grep '^BENCH ' || status=1
done
exit $status
