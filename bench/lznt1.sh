#!/usr/bin/env bash
# Benchmark of the LZNT1 reader: file bytes produced per second from compressed units in memory
# (text, 512-byte blocks, binary-like and random contents), beside the same units stored plainly.
# A disk read at 500 MB/s is the mark the compressed rows must stay above.
#   bench/lznt1.sh [SECONDS_PER_CASE]
# Environment: VELMO_BUILD = build directory configured with -DVELMO_BUILD_BENCH=ON (default build).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELMO_BUILD:-$ROOT/build}
[ -x "$BUILD/bin/lznt1_bench" ] || cmake --build "$BUILD" --target lznt1_bench
"$BUILD/bin/lznt1_bench" "${1:-2}"
