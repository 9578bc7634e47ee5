#!/usr/bin/env bash
# Runs every benchmark binary of the build, then the bridge benchmarks against
# WebKitGTK alone, and keeps the "BENCH ..." lines.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
status=0
for bin in "$build"/bin/bench_*; do
  [ -x "$bin" ] || continue
  echo "# $(basename "$bin")" >&2
  ./tools/with-display.sh "$bin" 2>/dev/null | grep '^BENCH ' || status=1
done

# The host against a minimal WebKitGTK program, built here from its one C file.
if [ -x "$build/bin/halvane" ]; then
  echo "# bridge_vs_webkit" >&2
  mkdir -p "$build/bench"
  # shellcheck disable=SC2046  # pkg-config's flags are meant to split
  if cc -O2 -Wall -o "$build/bench/webkit_baseline" bench/webkit_baseline.c \
       $(pkg-config --cflags --libs webkitgtk-6.0); then
    ./tools/with-display.sh node bench/bridge_vs_webkit.mjs "$build" | grep '^BENCH ' || status=1
    echo "# files_vs_webkit" >&2
    ./tools/with-display.sh node bench/files_vs_webkit.mjs "$build" | grep '^BENCH ' || status=1
    echo "# fileapi_writer" >&2
    ./tools/with-display.sh node bench/fileapi_writer.mjs "$build" | grep '^BENCH ' || status=1
    echo "# http_vs_fetch" >&2
    ./tools/with-display.sh node bench/http_vs_fetch.mjs "$build" | grep '^BENCH ' || status=1
    echo "# watch_reload" >&2
    ./tools/with-display.sh node bench/watch_reload.mjs "$build" | grep '^BENCH ' || status=1
    echo "# transfer_vs_curl" >&2
    ./tools/with-display.sh node bench/transfer_vs_curl.mjs "$build" | grep '^BENCH ' || status=1
    echo "# scheme_vs_webkit" >&2
    ./tools/with-display.sh node bench/scheme_vs_webkit.mjs "$build" | grep '^BENCH ' || status=1
    echo "# vantric_server" >&2
    ./tools/with-display.sh node bench/vantric_server.mjs "$build" | grep '^BENCH ' || status=1
  else
    status=1
  fi
fi
exit $status
