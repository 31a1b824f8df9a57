#!/bin/sh
# Starts the program under test for WebKitWebDriver and records, in the directory given first,
# its process id ("pid") and, once it ends, its exit status ("status"), so the harness can wait
# for the real exit and kill the program by its pid. Usage: launch.sh <dir> <program> [args...]
dir=$1
shift
"$@" &
pid=$!
echo "$pid" > "$dir/pid.tmp" && mv "$dir/pid.tmp" "$dir/pid"
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
# A trapped signal ends the first wait early; the second collects the real status.
wait "$pid"
status=$?
if kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  status=$?
fi
echo "$status" > "$dir/status.tmp" && mv "$dir/status.tmp" "$dir/status"
exit "$status"
