#!/usr/bin/env bash
# Benchmarks of FAT32 volumes beside The Sleuth Kit: listing a folder of N files
# (`velmo-cli scan 0 --all` against `fls -r`) and the deleted-file scan of a 32 GiB card
# (`velmo-cli scan 0 --deleted` against `fls -r -d`). Median wall time of RUNS runs (the counting
# run before them warms the page cache).
#
#   bench/fat-scan.sh [FOLDER_IMAGE [CARD_IMAGE]]
# The images default to /tmp/velmo-bench-fat-folder.img and /tmp/velmo-bench-fat-card.img and
# are made when missing (root: `scripts/make-fixtures bench-fat-folder|bench-fat-card`; mtools).
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build),
# RUNS = runs per tool (default 5), N = files in the folder (10000), PHOTOS = card files (20000).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FOLDER_IMG=${1:-/tmp/velmo-bench-fat-folder.img}
CARD_IMG=${2:-/tmp/velmo-bench-fat-card.img}
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
START=2048
RUNS=${RUNS:-5}

die() { echo "fat-scan: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
command -v fls >/dev/null || die "missing fls (apt-get install -y sleuthkit)"
[ -s "$FOLDER_IMG" ] || "$ROOT/scripts/make-fixtures" bench-fat-folder "$FOLDER_IMG" "${N:-10000}" >&2 ||
  die "could not make $FOLDER_IMG"
[ -s "$CARD_IMG" ] || "$ROOT/scripts/make-fixtures" bench-fat-card "$CARD_IMG" "${PHOTOS:-20000}" >&2 ||
  die "could not make $CARD_IMG"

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

report() { # NAME IMAGE VELMO_ARGS... -- FLS_ARGS...
  local name=$1 img=$2 velmo_args=() fls_args=() rows peer v f
  shift 2
  while [ "$1" != -- ]; do velmo_args+=("$1"); shift; done
  shift
  fls_args=("$@")
  # Both see the same files: velmo's rows with a size against fls's file entries.
  rows=$("$CLI" --disk "$img" scan 0 "${velmo_args[@]}" 2>/dev/null | grep -c $'\t[0-9.]*[KMG]\\?B\t' || true)
  peer=$(fls "${fls_args[@]}" -o $START "$img" | grep -c '^[+ ]*r/r' || true)
  echo "fat-scan $name: velmo-cli lists $rows files with a size, fls $peer file entries"
  v=$(median_ms "$CLI" --disk "$img" scan 0 "${velmo_args[@]}")
  f=$(median_ms fls "${fls_args[@]}" -o $START "$img")
  echo "fat-scan $name: median of $RUNS runs: velmo-cli $v ms, fls $f ms"
}

report folder-listing "$FOLDER_IMG" --all -- -r
report deleted-scan "$CARD_IMG" --deleted -- -r -d
