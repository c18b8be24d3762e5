#!/usr/bin/env bash
# Benchmark of the deleted-file scan on a volume with many MFT records, 20 % of them deleted:
#   velmo-cli scan ROW --deleted   beside   fls -r -d,  ntfsundelete -s,  and reading the same
#   $MFT bytes with dd (in 4 MiB blocks and one 1 KiB record per read); peak memory of each.
#
#   bench/deleted-scan.sh [IMAGE [RECORDS]]      (run as root: the image is built through a loop
#                                                 device and ntfs-3g; ntfsundelete needs one too)
# IMAGE defaults to /tmp/velmo-bench-many-records.img and is built when missing
# (scripts/make-fixtures bench-many-records when it has that command, else here).
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build, as scripts/build).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-many-records.img}
RECORDS=${2:-150000}
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
START=2048
RUNS=${RUNS:-5}

die() { echo "deleted-scan: $*" >&2; exit 1; }
[ "${BUILD_ONLY:-0}" = 1 ] || [ -x "$CLI" ] || die "no $CLI (build first)"
for t in fls ntfsundelete mkntfs ntfs-3g sfdisk python3; do command -v $t >/dev/null || die "missing $t"; done
[ -x /usr/bin/time ] || die "missing /usr/bin/time (apt-get install -y time)"

# ------------------------------------------------------------------ the image

# shellcheck source=lib/ntfs-image.sh
source "$ROOT/bench/lib/ntfs-image.sh"

build_image() { # OUT RECORDS: MBR disk, one NTFS partition, RECORDS files in folders of 500, 20 % deleted
  local n=$2
  # ~2 MiB per 1000 records + room
  ntfs_image "$1" $(( (n / 1000 + 64) * 2 * 1024 * 2 + START )) MANYREC "$n" <<'PY'
import os, sys, random
mnt, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(150000)
per = 500
files = []
for i in range(n):
    d = os.path.join(mnt, 'd%04d' % (i // per))
    if i % per == 0:
        os.mkdir(d)
    p = os.path.join(d, 'file-%06d.txt' % i)
    with open(p, 'wb') as f:
        f.write(b'x' * rng.randrange(10, 600))
    files.append(p)
for p in rng.sample(files, n // 5):
    os.unlink(p)
PY
}

if [ ! -s "$IMG" ]; then
  if grep -q '^bench_many_records()' "$ROOT/scripts/make-fixtures" 2>/dev/null; then
    "$ROOT/scripts/make-fixtures" bench-many-records "$IMG" "$RECORDS"
  else
    echo "building $IMG ($RECORDS records)..." >&2
    build_image "$IMG" "$RECORDS"
  fi
fi
[ "${BUILD_ONLY:-0}" = 1 ] && exit 0

# ------------------------------------------------------------------ where the $MFT lies

# partition start, then one "byte-offset byte-count" line per $MFT run
MFT_LAYOUT=$(python3 - "$IMG" <<'PY'
import struct, sys
f = open(sys.argv[1], 'rb')
mbr = f.read(512)
start = struct.unpack_from('<I', mbr, 446 + 8)[0]
f.seek(start * 512); boot = f.read(512)
spc = boot[13]; mft_cluster = struct.unpack_from('<Q', boot, 48)[0]
f.seek((start + spc * mft_cluster) * 512); rec = bytearray(f.read(1024))
rec[510:512] = rec[50:52]; rec[1022:1024] = rec[52:54]
a = struct.unpack_from('<H', rec, 0x14)[0]
while struct.unpack_from('<I', rec, a)[0] != 0x80:
    a += struct.unpack_from('<I', rec, a + 4)[0]
p = a + struct.unpack_from('<H', rec, a + 0x20)[0]
print(start)
lcn = 0
while rec[p]:
    h = rec[p]; L, F = h & 15, h >> 4
    ln = int.from_bytes(rec[p + 1:p + 1 + L], 'little')
    lcn += int.from_bytes(rec[p + 1 + L:p + 1 + L + F], 'little', signed=True)
    print((start + spc * lcn) * 512, ln * spc * 512)
    p += 1 + L + F
PY
)
PSTART=$(head -1 <<<"$MFT_LAYOUT")
RUNS_FILE=$(mktemp)
tail -n +2 <<<"$MFT_LAYOUT" >"$RUNS_FILE"
MFT_BYTES=$(awk '{s += $2} END {print s}' "$RUNS_FILE")
RECS=$((MFT_BYTES / 1024))
echo "image $IMG: partition at sector $PSTART, \$MFT in $(wc -l <"$RUNS_FILE") runs, $RECS records ($((MFT_BYTES >> 20)) MiB)"

# reads every $MFT run with dd in blocks of BS bytes
read_mft() { # BS
  while read -r off len; do
    dd if="$IMG" of=/dev/null bs="$1" iflag=skip_bytes,count_bytes skip="$off" count="$len" status=none
  done <"$RUNS_FILE"
}
export -f read_mft
export IMG RUNS_FILE

ROW=$("$CLI" --disk "$IMG" list | awk -F'\t' '$2 ~ /^disk/ {print $1; exit}')
[ -n "$ROW" ] || die "velmo-cli lists no partition line"

LOOP=$(losetup -f --show -r -o $((PSTART * 512)) "$IMG")
trap 'losetup -d "$LOOP"; rm -f "$RUNS_FILE"' EXIT

# ------------------------------------------------------------------ timing

# best wall time of RUNS runs (warm cache), and the peak RSS of the last run
measure() { # NAME COMMAND...
  local name=$1 best= t rss
  shift
  for _ in $(seq $RUNS); do
    /usr/bin/time -f '%e %M' -o /tmp/velmo-bench-time "$@" >/dev/null 2>/tmp/velmo-bench-err || true
    read -r t rss </tmp/velmo-bench-time
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  printf '%-36s %8.2f s %10d KiB\n' "$name" "$best" "$rss"
  RESULT_T=$best
  RESULT_M=$rss
}

cat "$IMG" >/dev/null # warm the page cache for everyone alike
printf '%-34s %10s %14s\n' "tool" "time" "peak RSS"
measure "velmo-cli scan --deleted" "$CLI" --disk "$IMG" scan "$ROW" --deleted; VT=$RESULT_T; VM=$RESULT_M
measure "velmo-cli scan (tree only)" "$CLI" --disk "$IMG" scan "$ROW"; PT=$RESULT_T; PM=$RESULT_M
measure "fls -r -d" fls -r -d -o "$PSTART" "$IMG"; FT=$RESULT_T
measure "ntfsundelete -s" ntfsundelete -s "$LOOP"; NT=$RESULT_T
measure "dd \$MFT runs, 4 MiB blocks" bash -c 'read_mft 4M'; DT=$RESULT_T
measure "dd \$MFT runs, 1 KiB per read" bash -c 'read_mft 1024'; D1T=$RESULT_T

echo
awk -v v="$VT" -v f="$FT" -v n="$NT" -v d1="$D1T" -v vm="$VM" -v pm="$PM" -v recs="$RECS" 'BEGIN {
  printf "fls -r -d / velmo        %6.1fx  (goal >= 3)\n", f / (v > 0 ? v : 0.01)
  printf "ntfsundelete -s / velmo  %6.1fx  (goal >= 1)\n", n / (v > 0 ? v : 0.01)
  printf "dd 1 KiB reads / velmo   %6.1fx  (goal >= 1)\n", d1 / (v > 0 ? v : 0.01)
  printf "memory beyond the tree-only scan: %.0f bytes per $MFT record (goal <= 400; includes the deleted rows)\n", (vm - pm) * 1024 / recs
}'
