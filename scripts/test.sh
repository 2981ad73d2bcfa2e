#!/usr/bin/env bash
# Builds every preset and runs every test: unit and end-to-end tests on the
# native build, unit tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup

for preset in native asan; do
  echo "== build $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== test native" >&2
ctest --preset native
echo "== test asan (unit tests)" >&2
ctest --preset asan
