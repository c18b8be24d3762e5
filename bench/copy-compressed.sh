#!/usr/bin/env bash
# Benchmark of the copy of a large LZNT1-compressed file beside the same content stored plainly:
# velmo-cli copy of each file (best of RUNS, warm cache), both checked bit-exact against the
# source, and icat of the compressed one for comparison.
#
#   bench/copy-compressed.sh [IMAGE]
# IMAGE defaults to /tmp/velmo-bench-copy-compressed.img and is built when missing (root: loop
# device and the ntfs-3g mount with its compression option).
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build), RUNS (3),
#              MIB = size of the file in MiB when building (256).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-copy-compressed.img}
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
RUNS=${RUNS:-3}
MIB=${MIB:-256}
START=2048

die() { echo "copy-compressed: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
for t in icat fls python3 sha256sum; do command -v $t >/dev/null || die "missing $t"; done

# Content that compresses like office documents and logs do (about 3:1): lines of words, numbers
# and dates drawn from a seeded generator.
make_content() { # OUT MIB
  python3 - "$1" "$2" <<'PY'
import random, sys
out, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(12)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(4000)]
with open(out, 'wb') as f:
    left = mib << 20
    while left > 0:
        lines = []
        for _ in range(2000):
            lines.append('%08d 2026-%02d-%02d %s %d.%02d\n' % (rng.randrange(10**8), rng.randint(1, 12), rng.randint(1, 28),
                         ' '.join(rng.choice(words) for _ in range(rng.randint(3, 12))), rng.randrange(10**5), rng.randrange(100)))
        block = ''.join(lines).encode()[:left]
        f.write(block)
        left -= len(block)
PY
}

build_image() { # OUT
  local out=$1 loop mnt i
  rm -f "$out"
  truncate -s $(((MIB * 2 + 256) * 1048576)) "$out"
  printf 'label: dos\n\nstart=%s, type=7\n' $START | sfdisk -q "$out"
  loop=$(losetup -f --show -o $((START * 512)) "$out")
  mkntfs -q -Q -F -c 4096 -s 512 -p $START -H 255 -S 63 -L COMPRESSED "$loop" >/dev/null
  mnt=$(mktemp -d)
  ntfs-3g -o compression,big_writes "$loop" "$mnt"
  mkdir "$mnt/packed" "$mnt/plain" "$mnt/small"
  for ((i = 0; i < 400; i++)); do echo "small file $i" > "$mnt/small/s$i.txt"; done # a $MFT past 256 records
  python3 "$ROOT/scripts/fixtures/ntfs_real.py" compress-folder "$mnt/packed"
  make_content "$mnt/plain/content.log" "$MIB"
  cp "$mnt/plain/content.log" "$mnt/packed/content.log"
  umount "$mnt"
  rmdir "$mnt"
  losetup -d "$loop"
}
if [ ! -s "$IMG" ]; then
  for t in sfdisk mkntfs ntfs-3g losetup; do command -v $t >/dev/null || die "missing $t"; done
  build_image "$IMG"
fi

OUTDIR=$(mktemp -d /dev/shm/velmo-compressed-bench.XXXXXX 2>/dev/null || mktemp -d /tmp/velmo-compressed-bench.XXXXXX)
trap 'rm -rf "$OUTDIR"' EXIT
VOLUME=$("$CLI" --disk "$IMG" scan 0 2>/dev/null | head -1 | cut -f1)
record_of() { fls -o $START -p -r "$IMG" | awk -F'\t' -v p="$1" '$2 == p { split($1, a, " "); split(a[2], b, "-"); sub(":", "", b[1]); print b[1] }'; }
PACKED=$(record_of packed/content.log)
[ -n "$PACKED" ] || die "no packed/content.log in $IMG"
now() { date +%s.%N; }
declare -A best
for ((i = 0; i < RUNS; i++)); do
  for what in packed plain icat; do
    rm -rf "${OUTDIR:?}/$what"; mkdir -p "$OUTDIR/$what"
    t0=$(now)
    if [ "$what" = icat ]; then icat -o $START "$IMG" "$PACKED" > "$OUTDIR/icat/content.log"
    else "$CLI" --disk "$IMG" copy 0 --pick "$VOLUME/$what" --to "$OUTDIR/$what" >/dev/null 2>&1 || echo "copy of $what: velmo-cli exit $?" >&2; fi
    t1=$(now)
    t=$(python3 -c "print(f'{$t1 - $t0:.3f}')")
    if [ -z "${best[$what]:-}" ] || python3 -c "import sys; sys.exit(0 if $t < ${best[$what]} else 1)"; then best[$what]=$t; fi
  done
done
a=$(find "$OUTDIR/packed" -type f -exec sha256sum {} + | cut -d' ' -f1)
b=$(find "$OUTDIR/plain" -type f -exec sha256sum {} + | cut -d' ' -f1)
c=$(sha256sum < "$OUTDIR/icat/content.log" | cut -d' ' -f1)
[ -n "$a" ] && [ "$a" = "$b" ] && [ "$a" = "$c" ] || die "the copies differ (packed $a, plain $b, icat $c)"
size=$(stat -c %s "$OUTDIR/icat/content.log")
echo "content.log: $size bytes, identical from the compressed and the plain copy (and icat)"
for what in packed plain icat; do
  python3 -c "print(f'  {\"$what\":7} {${best[$what]}:7.3f} s  {$size / 1048576 / ${best[$what]}:8.1f} MiB/s of file bytes')"
done
echo "(best of $RUNS runs, warm cache; packed = velmo-cli on the LZNT1-compressed file, plain = the same content stored plainly)"
