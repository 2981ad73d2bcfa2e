#!/usr/bin/env bash
# The updater in a demo installation: builds it, makes an install folder with
# a small main program "Velto20.exe", runs the updater there with a few
# arguments and shows how the main program was started.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/setup
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null

demo=$(mktemp -d "${TMPDIR:-/tmp}/update-demo.XXXXXX")
mkdir -p "$demo/app" "$demo/runtime"
cp build/native/update "$demo/app/update"
cp build/native/tests/velto_stub "$demo/app/Velto20.exe"

echo "Demo installation: $demo/app"
echo "Running: update -open \"report 1.txt\""
(cd "$demo" && XDG_RUNTIME_DIR="$demo/runtime" "$demo/app/update" -open "report 1.txt")
echo "The updater exited with code $?."

for _ in $(seq 50); do [[ -s $demo/app/launched.txt ]] && break; sleep 0.1; done
python3 - "$demo/app" <<'PY'
import sys
sys.path.insert(0, "tests")
from harness import Install
class Folder(Install):
    def __init__(self, folder): self.folder = folder
for launch in Folder(sys.argv[1]).launches():
    print(f"Velto20.exe was started in {launch.cwd} with the arguments {launch.args}")
PY
cd "$repo"
