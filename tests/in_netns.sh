#!/bin/sh
# Runs a command in a private network namespace whose only interface is the
# loopback, brought up, so test servers may use port 80 and nothing leaves
# the machine. It also gets a process namespace of its own: an updater that
# ends every running main program ends only those of its own test.
set -e
# Inside, the loopback comes up first, then the command takes the shell's
# place.
set -- sh -c 'ip link set lo up && exec "$@"' in_netns "$@"
if [ "$(id -u)" = 0 ]; then
  set -- unshare --net --pid --fork --mount-proc -- "$@"
else
  set -- unshare --user --map-root-user --net --pid --fork --mount-proc -- "$@"
fi
exec "$@"
