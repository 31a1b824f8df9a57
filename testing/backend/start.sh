#!/usr/bin/env bash
# Starts the local backend in the background and waits until it is ready. Prints its ready line
# ({"port": ..., "controlPort": ..., "handshakePort": ...}), then its process id on a second line;
# stop it with `kill PID`. The arguments are those of server.mjs (--certs DIR is required).
# Usage: start.sh --certs DIR [--port N] [--demo] ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

[[ -d "$here/node_modules" ]] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fifo=$(mktemp -u)
mkfifo "$fifo"
node "$here/server.mjs" "$@" >"$fifo" &
pid=$!
exec 3<"$fifo"
rm -f "$fifo"
if ! read -r -t 60 line <&3; then
  kill "$pid" 2>/dev/null || true
  echo "the local backend did not start" >&2
  exit 1
fi
echo "$line"
echo "$pid"
