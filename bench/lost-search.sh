#!/usr/bin/env bash
# Reads of the search of a whole disk for lost NTFS volumes on a 2 TiB disk: a sparse image
# with no partition table and two volumes made by mkntfs, one at 1 MiB (boot sectors intact)
# and one 1 TiB in whose primary boot sector is wiped. velmo-cli scans the disk line with
# VELMO_COUNT_READS set; the script prints the volumes found, the reads of each part of the
# search beside the stride probes' count (one read per 9999 sectors past sector 0x9FFFFF, the
# least any search over the whole disk makes here), and the time.
#
#   bench/lost-search.sh [IMAGE]
# IMAGE defaults to /tmp/velmo-bench-lost-2t.img (made when missing: mkntfs, ntfscp, dd; no root).
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build).
# bench/lost-peer.sh compares the search with a peer tool on a smaller image.
#
# Measured (2026-12-16, sparse image on ext4): both volumes found with 562,719 reads (free space
# 3,138, steps 1 and 3: 5, stride probes 428,490, neighbourhoods 12, boundaries 131,074, every
# 16 MiB); the stride probes alone are 428,490. Probing every 1 MiB and cylinder boundary, as
# before the read budget, made about 5.4 million.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-lost-2t.img}
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli

die() { echo "lost-search: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
command -v mkntfs >/dev/null && command -v ntfscp >/dev/null || die "missing mkntfs/ntfscp (apt-get install -y ntfs-3g)"

CYLINDERS=267349                 # 2 TiB in whole cylinders of 16065 sectors
TOTAL=$((CYLINDERS * 16065 + 9000))
A=2048 A_SECTORS=524288          # 256 MiB at 1 MiB
B=$((1 << 31)) B_SECTORS=1048576 # 512 MiB at 1 TiB; its backup boot sector ends at a 16 MiB boundary

WORK=$(mktemp -d /tmp/velmo-lost-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

volume() { # START SECTORS LABEL: mkntfs on a small file, copied into the image sparsely
  local start=$1 sectors=$2 label=$3 small=$WORK/$3.img
  truncate -s $((sectors * 512)) "$small"
  mkntfs -F -q -Q -c 4096 -s 512 -p "$start" -H 255 -S 63 -L "$label" "$small" >/dev/null 2>&1 || die "mkntfs failed"
  # A root holding only system files is not shown: one file of our own.
  echo "volume $label" >"$WORK/$label.txt"
  ntfscp -f "$small" "$WORK/$label.txt" "$label.txt" >/dev/null 2>&1 || die "ntfscp failed"
  dd if="$small" of="$IMG" bs=1M seek=$((start / 2048)) conv=notrunc,sparse status=none
  rm -f "$small"
}

if [ ! -s "$IMG" ]; then
  truncate -s $((TOTAL * 512)) "$IMG"
  volume $A $A_SECTORS BENCHA
  volume $B $B_SECTORS BENCHB
  dd if=/dev/zero of="$IMG" bs=512 seek=$B count=1 conv=notrunc status=none # B's primary boot sector
fi

row=$("$CLI" --disk "$IMG" list | awk -F'\t' '$2 ~ /^物理盘/ { print $1; exit }')
[ -n "$row" ] || die "no disk line in the list"
t0=$(date +%s.%N)
VELMO_COUNT_READS=1 "$CLI" --disk "$IMG" scan "$row" >"$WORK/rows.tsv" 2>"$WORK/err.txt"
seconds=$(python3 -c "print(f'{$(date +%s.%N) - $t0:.1f}')")

reads=$(grep -o 'lost-partition search: .*' "$WORK/err.txt" | sed 's/^lost-partition search: //')
found=$(awk -F'\t' 'index($1, "/") == 0' "$WORK/rows.tsv" | wc -l)
names=$(awk -F'\t' '$1 ~ /^[^\/]+\/BENCH[AB]\.txt$/ { sub(/^[^\/]+\//, "", $1); printf "%s%s", sep, $1; sep = " " }' "$WORK/rows.tsv")
D=$((CYLINDERS * 16065))
probes=$(((D - 0x9FFFFF) / 9999))
echo "image          : $IMG, $((TOTAL / 2097152 / 1024)) TiB, volumes at sectors $A and $B"
echo "volumes found  : $found of 2 ($names)"
echo "velmo reads    : $reads"
echo "stride probes  : $probes (one read each)"
echo "time           : ${seconds} s"
[ "$found" -eq 2 ] || die "not both volumes found"
