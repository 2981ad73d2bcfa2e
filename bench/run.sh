#!/usr/bin/env bash
# Benchmarks of the Linux updater against curl, bsdtar and unzip doing the
# same work, and of the core's hot paths under Google Benchmark. Prints a
# table and writes it as Markdown.
#
#   bench/run.sh           full run into bench/results.md (a few minutes)
#   bench/run.sh --quick   small sizes, one run each, into build/bench-quick.md
#
# Everything is made in a scratch folder under $TMPDIR (about 2 GB at the
# full sizes) that is removed afterwards. The web server is Debian's nginx
# on 127.0.0.1:80 inside a private network namespace, so no port of this
# machine is used.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
out=bench/results.md
min_time=0.5
case ${1:-} in
  --quick) quick=(--quick); out=build/bench-quick.md; min_time=0.05 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

scripts/setup

# The benchmarks' own package: GNU time for peak memory (nginx comes with
# the tests' packages).
if ! dpkg-query -W -f='${Status}' time 2>/dev/null | grep -q 'install ok installed'; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "bench: installing time" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
    --no-install-recommends time >/dev/null
fi

cmake --preset native >/dev/null
cmake --build --preset native

scratch=$(mktemp -d "${TMPDIR:-/tmp}/update-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== core benchmarks" >&2
build/native/bench/core_bench --benchmark_min_time="$min_time" \
  --benchmark_out="$scratch/core_bench.json" --benchmark_out_format=json

echo "== the updater against curl, bsdtar and unzip" >&2
tests/in_netns.sh \
  /usr/bin/python3 bench/bench_run.py --build build/native \
  --scratch "$scratch" --core-bench "$scratch/core_bench.json" \
  --out "$out" "${quick[@]}"
