#!/usr/bin/env bash
# Runs a command as one named phase of a build or test run and says how long
# it took: "PHASE <name> <seconds> s" (with the exit status when it failed),
# printed and appended to $PHASE_LOG when that is set.
set -uo pipefail
name=$1
shift
start=$(date +%s)
"$@"
status=$?
line="PHASE $name $(($(date +%s) - start)) s"
[ "$status" -eq 0 ] || line="$line (exit $status)"
echo "$line"
if [ -n "${PHASE_LOG:-}" ]; then
  mkdir -p "$(dirname "$PHASE_LOG")"
  echo "$line" >>"$PHASE_LOG"
fi
exit "$status"
