#!/bin/sh
# Runs a command in a private network namespace whose only interface is the
# loopback, so test servers may use port 80 and nothing leaves the machine.
set -e
if [ "$(id -u)" = 0 ]; then
  set -- unshare --net -- "$@"
else
  set -- unshare --user --map-root-user --net -- "$@"
fi
exec "$@"
