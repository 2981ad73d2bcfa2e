#!/usr/bin/env bash
# The updater's main job, shown end to end: a demo installation of version
# 1.0 of a small main program is updated to version 2.0 from a real local
# web server, then started again. Everything runs in a private network
# namespace, so no port of this machine is used.
#
#   scripts/demo.sh             the Linux updater
#   scripts/demo.sh --windows   the Windows updater under Wine and Xvfb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup
presets=(native)
if [[ ${1:-} == --windows ]]; then presets+=(win64); fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

exec tests/in_netns.sh /usr/bin/python3 scripts/demo_run.py "$@"
