#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface up, so that an
# end-to-end test can serve the local backend on the fixed port a test build compiles in while
# other runs (or a demo) use that port too. Where no namespace can be made (no privilege, no
# `unshare` or `ip`), the command runs as it is. Usage: netns.sh <program> [args...]
if [ -z "$ZARVO_OWN_NETNS" ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
  ZARVO_OWN_NETNS=1 exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
