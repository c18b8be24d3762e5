#!/usr/bin/env bash
# Benchmark of the content verdicts: time per file for 10,000 carved-size JPEGs (sound, cut,
# overwritten in the middle, progressive) and 100,000 small files, verified from memory.
#   bench/verify.sh [--benchmark_* options]
# Environment: VELMO_BUILD = build directory configured with -DVELMO_BUILD_BENCH=ON (default build).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELMO_BUILD:-$ROOT/build}
[ -x "$BUILD/bin/verify_verdicts" ] || cmake --build "$BUILD" --target verify_verdicts
"$BUILD/bin/verify_verdicts" "$@"
