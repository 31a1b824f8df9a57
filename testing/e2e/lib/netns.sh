#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface up, so that an
# end-to-end test can serve the local backend on the fixed port a test build compiles in while
# other runs (or a demo) use that port too. Where no namespace can be made (no privilege, no
# `unshare` or `ip`), the command runs as it is. Usage: netns.sh <program> [args...]
#
# The namespace also gets a folder of X sockets of its own. Xvfb picks its display by the sockets
# it can bind, so in every such namespace it takes :0, and without this all of them would share
# one path socket, /tmp/.X11-unix/X0: WebKit's sandboxed web process, which has no network and so
# no abstract socket, connects through that path and would reach another run's Xvfb, or none.
if [ -z "$ZARVO_OWN_NETNS" ] && command -v ip >/dev/null && unshare --net --mount true 2>/dev/null; then
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  ZARVO_OWN_NETNS=1 exec unshare --net --mount sh -c \
    'ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' sh "$@"
fi
exec "$@"
