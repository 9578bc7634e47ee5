#!/usr/bin/env bash
# Runs a command with a display: the current one when there is one, else a
# virtual X server (Xvfb) for the duration of the command.
set -euo pipefail
export GTK_A11Y=none          # no accessibility bus needed for our windows
export NO_AT_BRIDGE=1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
