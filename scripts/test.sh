#!/usr/bin/env bash
# Builds every preset and runs every test: unit and end-to-end tests on the
# native build, the Windows build under Wine (from the native test run), unit
# tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup

# win32 is the product and is only built here (this machine cannot run
# 32-bit programs); win64 is what the Wine tests run.
for preset in native asan win32 win64; do
  echo "== build $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== test native (with the Windows build under Wine)" >&2
ctest --preset native
echo "== test asan (unit tests)" >&2
ctest --preset asan
