#!/bin/sh
# Runs a command so that its i386 programs (32-bit Wine) run on the
# processor itself wherever the kernel can run them: in a user and mount
# namespace of its own, whose binfmt_misc is a new, empty one, so that the
# machine's registration of qemu-i386 (scripts/setup) does not apply in it
# and the rest of the machine keeps it.
#
# Under qemu-user (Debian's 7.2), 32-bit Wine is not what it is on the
# processor. qemu reserves the whole span between the preloader's segments
# (0x08048000 to 0x7d405000), so ntdll cannot load at its base and is
# relocated ("expect trouble", Wine says). It leaves the trap number of a
# fault's signal context unset, so Wine cannot tell what fault it met. And
# in every session the RPC server thread of Wine's desktop process
# (explorer) dies as it starts, with STATUS_ILLEGAL_INSTRUCTION in ntdll's
# thread start, where the frame it reads holds segment selectors. Loops of
# the wine32 test under qemu saw Wine's service manager hang at a session's
# start and a session in which no window ever showed; loops of it on the
# processor saw neither, nor any crash.
#
# Where the kernel cannot run i386 programs (no IA32 emulation) or gives a
# user namespace no binfmt_misc of its own (before Linux 6.7), the command
# runs as it is, through qemu-i386, and says so; with --only it does not run
# at all, and the exit code 77 tells ctest that it was skipped.
set -e
only=
if [ "$1" = --only ]; then
  only=1
  shift
fi
own_binfmt='mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc'
if unshare --user --map-root-user --mount \
    sh -c "$own_binfmt && ${WINE_LOADER:-/usr/lib/wine/wine} --version" \
    >/dev/null 2>&1; then
  exec unshare --user --map-root-user --mount \
    sh -c "$own_binfmt"' && exec "$@"' native_i386 "$@"
fi
if [ "$only" ]; then
  echo "native_i386: skipped, i386 programs would run through qemu-i386" >&2
  exit 77
fi
echo "native_i386: i386 programs run through qemu-i386 here, under which" \
  "Wine's own processes crash now and then" >&2
exec "$@"
