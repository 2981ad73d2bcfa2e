#!/usr/bin/env bash
# Builds every preset and runs every test: unit and end-to-end tests on the
# native build, unit tests again under AddressSanitizer and UBSan, and the
# fuzz targets for a short, bounded time.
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

echo "== fuzz the extraction (20 seconds)" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target extract_fuzz
corpus=build/fuzz/extract_fuzz_corpus
python3 apply/extract_fuzz_seeds.py "$corpus"
build/fuzz/apply/extract_fuzz -max_total_time=20 -artifact_prefix=build/fuzz/ \
  "$corpus" 2>build/fuzz/extract_fuzz.log ||
  { tail -n 40 build/fuzz/extract_fuzz.log >&2; exit 1; }
