#!/usr/bin/env bash
# Builds every preset and runs every test: unit and end-to-end tests on the
# native build, the Windows build under Wine (from the native test run), unit
# tests again under AddressSanitizer and UBSan, the tests of the threads
# under ThreadSanitizer, and each fuzz target for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup

echo "== check the layers' includes" >&2
scripts/check_layers

# win32 is the product: the wine32 tests run it under 32-bit Wine (every
# Wine test script, and a short table of its own); win64 is what the wine
# tests run.
for preset in native asan tsan win32 win64; do
  echo "== build $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "== build fuzz" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# Each target runs for a bounded time; its corpus is kept between runs.
python3 tests/fuzz/extract_fuzz_seeds.py build/fuzz/runs/extract_fuzz/corpus
python3 tests/fuzz/extract_fuzz_seeds.py build/fuzz/runs/zip_reader_fuzz/corpus
for target in app/check_update_info_fuzz net/url_fuzz net/download_fuzz \
              apply/zip_reader_fuzz \
              tests/extract_fuzz tests/tls_seam_fuzz; do
  name=$(basename "$target")
  work=build/fuzz/runs/$name
  mkdir -p "$work/corpus"
  echo "== fuzz $name" >&2
  "build/fuzz/$target" -max_total_time=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" "$work/corpus" 2>"$work/log" ||
    { tail -n 40 "$work/log" >&2; exit 1; }
  tail -n 1 "$work/log" >&2
done

echo "== test native" >&2
ctest --preset native --label-exclude wine
echo "== test the Windows build under Wine" >&2
ctest --preset native --label-regex '^wine$'
echo "== test the 32-bit Windows program under 32-bit Wine" >&2
ctest --preset native --label-regex '^wine32$'
echo "== test asan (unit tests)" >&2
ctest --preset asan
echo "== test tsan (the stream's thread beside the receiver, the flusher's)" >&2
ctest --preset tsan
