#!/usr/bin/env bash
# Benchmark of listing one big folder: `velmo-cli scan 0` of a volume whose root holds N files
# (the root's $INDEX_ROOT and index records, then one MFT record per child) beside The Sleuth
# Kit's `fls -o START` on the same folder. Several runs each; hyperfine when installed.
#
#   bench/folder-listing.sh [IMAGE [N]]
# IMAGE defaults to /tmp/velmo-bench-big-folder.img and is made when missing with
# `scripts/make-fixtures bench-big-folder IMAGE N` (root: it mounts through ntfs-3g), N = 10000.
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build-ntfs),
# RUNS = runs per tool (default 10).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-big-folder.img}
N=${2:-10000}
BUILD=${VELMO_BUILD:-$ROOT/build-ntfs}
CLI=$BUILD/bin/velmo-cli
START=2048
RUNS=${RUNS:-10}

die() { echo "folder-listing: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
command -v fls >/dev/null || die "missing fls (apt-get install -y sleuthkit)"

if [ ! -s "$IMG" ]; then
  "$ROOT/scripts/make-fixtures" bench-big-folder "$IMG" "$N" >&2 || die "could not make $IMG"
fi

velmo() { "$CLI" --disk "$IMG" scan 0 2>/dev/null; }
peer() { fls -o "$START" "$IMG"; }

# Both must list the same folder: N files (fls also shows the system files and ".").
rows=$(velmo | tail -n +2 | wc -l)
peer_rows=$(peer | grep -vc -e $'\t\\$' -e $'\t\\.$' || true)
echo "folder-listing: $IMG: velmo lists $rows rows, fls $peer_rows non-system entries"

# Warm the page cache so that both read from memory.
cat "$IMG" >/dev/null

if command -v hyperfine >/dev/null; then
  hyperfine -N -w 2 -r "$RUNS" \
    -n velmo "$CLI --disk $IMG scan 0" \
    -n fls "fls -o $START $IMG"
  exit 0
fi

# Without hyperfine: median wall time of RUNS runs, in milliseconds.
median_ms() {
  local times=() t0 t1 i
  for ((i = 0; i < RUNS; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}
velmo_ms=$(median_ms velmo)
fls_ms=$(median_ms peer)
echo "folder-listing: median of $RUNS runs: velmo-cli scan $velmo_ms ms, fls $fls_ms ms"
