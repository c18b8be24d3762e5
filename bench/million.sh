#!/usr/bin/env bash
# Benchmark at a million records: one NTFS volume holding RECORDS files, nine tenths of them in
# folders of 500 (20 % of those deleted) and one tenth in a single folder (big/, every file live).
# Beside The Sleuth Kit on the same volume, warm cache:
#   velmo-cli scan ROW --all      wall time, peak RSS, bytes per listed row above the empty program
#                                 (velmo-cli list)                          beside  fls -r
#   the deleted scan              records/s: (scan --deleted --no-check) - (scan), and its first step alone
#                                 (deleted_steps, by decoding threads)      beside  fls -r -d
#   listing big/                  (size --pick VOL/big/FIRST-FILE) - (scan) beside  fls DIR-INODE
# Best of RUNS runs for velmo (default 3), of PEER_RUNS for fls (default 1: fls -r takes long); the
# fls lines are left out with PEER_RUNS=0.
#
#   bench/million.sh [IMAGE [RECORDS]]     (root: the image is built through a loop device and ntfs-3g)
# IMAGE defaults to /tmp/velmo-bench-million.img and is built when missing (RECORDS = 1000000; it
# takes long: run it under nice in the background). BUILD_ONLY=1 only builds the image.
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli and, when built with
# -DVELMO_BUILD_BENCH=ON, bin/deleted_steps (default build).
#
# Measured 2026-12-16 on the shared 2-core machine (other builds running: wall times vary by
# +-30 %; the image took 50 min to build), 1,000,000 files = 1,001,868 $MFT records, warm cache,
# before -> after the deleted scan decoded on both cores:
#   scan --all            821,801 rows, 7.1 s (9.3-9.8 s under heavier load), peak 1,067,192 KiB:
#                         1308 bytes per row above the empty program (17.5 MB); unchanged
#   deleted scan          (scan --deleted) - (scan): 1.41 s (0.71M records/s) -> 1.25 s (0.80M/s);
#                         its first step alone (deleted_steps, load ~2): 0.30 s on one thread
#                         (3.4M records/s) -> 0.19-0.21 s on two (4.8-5.3M records/s), CPU 0.33-0.40 s;
#                         the rest is placing 183,603 rows, printing them and freeing them
#   listing big/          0.9-1.3 s beyond the root; unchanged
#   fls (nice 10, load ~6) -r 65 s, -r -d 60 s (180,008 lines), big/ 13 s
# Then with the tree in the compact node store (same day, load 1.6, warm cache):
#   scan --all            2.22 s, peak 113,440 KiB: about 120 bytes per row above the empty program
#   scan --deleted        0.78 s in all, peak 114,260 KiB (was 1.59 s and 321,228 KiB)
#   listing big/          0.24 s beyond the root
# With verdicts (scan --deleted checks every deleted file by content after the scan; --no-check
# leaves them out, which the deleted-scan line above measures), load ~2:
#   180,000 deleted files checked in 14.7 s after the scan (about 80 us per file; 15.6 s in all)
# Then with one attribute walk per record, the per-record table in one block (huge pages) and its
# names in one array (2026-12-16; the lead's builds and tests ran beside, so wall times are high):
#   scan --deleted --no-check   before (load ~1.0): 0.87 s wall, 1.18 s CPU, 125,716 KiB;
#                               (scan --deleted) - (scan) 0.80 s (1.25M records/s)
#                               after (load 2.8): 0.85 s wall, 0.82 s CPU, 111,140 KiB;
#                               (scan --deleted) - (scan) 0.76 s (1.32M records/s); scan --all took
#                               3.30 s in the same run (2.48 s at load 1.0), so about 0.57 s on a
#                               quiet machine; main beside it, runs interleaved at load ~2.6:
#                               1.26-1.66 s wall (1.2-1.4 s CPU) against 0.87-1.15 s (0.84-1.08 s)
#   deleted_steps (load 2.4)    step one 0.265 s on one thread, 0.299 s on two (the helper seldom
#                               runs); step two 0.096 s (was 0.123 s); making the table 0.006 s (was
#                               0.18 s: a million 64-byte entries constructed on 4 KiB pages)
#   left: the $MFT copy from the page cache (~0.15 s), printing 183,604 lines (~0.13 s)
# Merged on main with the volume sources (2026-12-16 15:18, no build running, load 1.6-2.1, 5 runs):
#   scan --all 2.45 s, 145 bytes per row; scan --deleted --no-check 0.66 s wall, 0.93 s CPU,
#   111,788 KiB: 0.59 s beyond the root scan, 1.69M records/s (goal 2M not reached); listing big/
#   0.26 s. One decoding thread (VELMO_DECODE_THREADS=1) gives the same wall time (0.62-0.81 s
#   against 0.67-0.70 s) for about two thirds of the CPU. Of the CPU left (perf, one thread): the
#   kernel zeroing the record table's fresh pages on first touch ~11 %, the page-cache copy of the
#   $MFT ~16 %, the attribute walk ~5 %, printing the rows ~6 %.
# Step one reads the $MFT on one thread: the copy from the page cache (0.2 s per GiB here) bounds it,
# and a helper decoding a block another core read pays for moving its bytes; on a busy machine two
# threads may come out no faster than one.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-million.img}
RECORDS=${2:-1000000}
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
STEPS=$BUILD/bin/deleted_steps
START=2048
RUNS=${RUNS:-3}
PEER_RUNS=${PEER_RUNS:-1}

die() { echo "million: $*" >&2; exit 1; }
[ "${BUILD_ONLY:-0}" = 1 ] || [ -x "$CLI" ] || die "no $CLI (build first)"
for t in fls mkntfs ntfs-3g sfdisk python3; do command -v $t >/dev/null || die "missing $t"; done
[ -x /usr/bin/time ] || die "missing /usr/bin/time (apt-get install -y time)"

# ------------------------------------------------------------------ the image

# shellcheck source=lib/ntfs-image.sh
source "$ROOT/bench/lib/ntfs-image.sh"

build_image() { # OUT RECORDS
  local n=$2
  # ~3 MiB per 1000 records + room
  ntfs_image "$1" $(( (n / 1000 + 256) * 3 * 1024 * 2 + START )) MILLION "$n" <<'PY'
import os, sys, random, time
mnt, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(1000000)
big = n // 10
per = 500
t0 = time.time()
def write(p):
    with open(p, 'wb') as f:
        f.write(b'x' * rng.randrange(10, 600))
os.mkdir(os.path.join(mnt, 'big'))
for i in range(big):
    write(os.path.join(mnt, 'big', 'entry-%06d.dat' % i))
files = []
for i in range(n - big):
    d = os.path.join(mnt, 'd%04d' % (i // per))
    if i % per == 0:
        os.mkdir(d)
        if (i // per) % 100 == 0:
            print('  %d files, %.0f s' % (big + i, time.time() - t0), file=sys.stderr, flush=True)
    p = os.path.join(d, 'file-%07d.txt' % i)
    write(p)
    files.append(p)
for p in rng.sample(files, len(files) // 5):
    os.unlink(p)
print('  done, %.0f s' % (time.time() - t0), file=sys.stderr)
PY
}

if [ ! -s "$IMG" ]; then
  echo "building $IMG ($RECORDS records)..." >&2
  build_image "$IMG.part" "$RECORDS"
  mv "$IMG.part" "$IMG"
fi
[ "${BUILD_ONLY:-0}" = 1 ] && exit 0

# ------------------------------------------------------------------ timing

# best wall time of N runs (warm cache), the CPU time (user + system) of that run and the peak RSS
# of the last run; the last run's output stays in $OUT. On a busy machine the CPU time is the
# steadier figure.
OUT=$(mktemp)
trap 'rm -f "$OUT" /tmp/velmo-million-time' EXIT
measure() { # NAME N COMMAND...
  local name=$1 n=$2 best= cpu= t rss u s
  shift 2
  for _ in $(seq "$n"); do
    /usr/bin/time -f '%e %M %U %S' -o /tmp/velmo-million-time "$@" >"$OUT" 2>/dev/null || true
    read -r t rss u s </tmp/velmo-million-time
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t cpu=$(awk "BEGIN{print $u + $s}"); fi
  done
  printf '%-48s %7.2f s %7.2f s %10d KiB %9d lines\n' "$name" "$best" "$cpu" "$rss" "$(wc -l <"$OUT")"
  T=$best M=$rss
}

peer() { # NAME COMMAND...: measured unless PEER_RUNS=0 (then 0 s)
  local name=$1
  shift
  T=0
  [ "$PEER_RUNS" -gt 0 ] && measure "$name" "$PEER_RUNS" "$@"
  return 0
}

ROW=$("$CLI" --disk "$IMG" list | awk -F'\t' '$2 ~ /^disk/ {print $1; exit}')
[ -n "$ROW" ] || die "velmo-cli lists no partition line"
VOL=$("$CLI" --disk "$IMG" scan "$ROW" 2>/dev/null | awk -F'\t' 'NR == 1 {print $1}')
BIG_INODE=$(fls -o $START "$IMG" | awk -F'\t' '$2 == "big" {split($1, a, " "); sub(/-.*/, "", a[2]); print a[2]}')
[ -n "$BIG_INODE" ] || die "no big/ in the root"

cat "$IMG" >/dev/null # warm the page cache for everyone alike
printf '%-48s %9s %9s %14s %15s\n' "" "wall" "CPU" "peak RSS" "output"
measure "velmo-cli list (the empty program)" "$RUNS" "$CLI" --disk "$IMG" list; EM=$M
measure "velmo-cli scan --all" "$RUNS" "$CLI" --disk "$IMG" scan "$ROW" --all; AT=$T AM=$M
ROWS=$(($(wc -l <"$OUT") - 1))
peer "fls -r" fls -r -o $START "$IMG"; FT=$T
measure "velmo-cli scan (the root)" "$RUNS" "$CLI" --disk "$IMG" scan "$ROW"; TT=$T
measure "velmo-cli scan --deleted --no-check" "$RUNS" "$CLI" --disk "$IMG" scan "$ROW" --deleted --no-check; DT=$T
DELETED_FILES=$(awk -F'\t' 'index($1, "删除过的文件/") == 1 && $2 != ""' "$OUT" | wc -l)
measure "velmo-cli scan --deleted (with verdicts)" 1 "$CLI" --disk "$IMG" scan "$ROW" --deleted; VT=$T
peer "fls -r -d" fls -r -d -o $START "$IMG"; FDT=$T
measure "velmo-cli size --pick VOL/big/entry-000000.dat" "$RUNS" \
  "$CLI" --disk "$IMG" size "$ROW" --pick "$VOL/big/entry-000000.dat"; BT=$T
peer "fls (big/)" fls -o $START "$IMG" "$BIG_INODE"; FBT=$T

STEP_LINES=
if [ -x "$STEPS" ]; then
  STEP_LINES=$("$STEPS" "$IMG" $START "$RUNS" 1 "$(nproc)")
  echo "$STEP_LINES"
fi
RECS=$(sed -n 's/^threads [0-9]*: \([0-9]*\) records.*/\1/p' <<<"$STEP_LINES" | head -1)
RECS=${RECS:-$RECORDS}

echo
awk -v at="$AT" -v am="$AM" -v em="$EM" -v rows="$ROWS" -v ft="$FT" -v tt="$TT" -v dt="$DT" -v fdt="$FDT" \
    -v bt="$BT" -v fbt="$FBT" -v recs="$RECS" -v vt="$VT" -v vf="$DELETED_FILES" 'BEGIN {
  printf "scan --all: %d rows in %.2f s (fls -r %.2f s), %.0f bytes per row above the empty program (goals: <= 3 s, <= 300 bytes)\n",
         rows, at, ft, (am - em) * 1024 / (rows > 0 ? rows : 1)
  d = dt - tt
  printf "deleted scan: %.2f s beyond the tree-only scan, %.2fM records/s (fls -r -d %.2f s; goal >= 2M records/s)\n",
         d, recs / (d > 0 ? d : 0.01) / 1e6, fdt
  printf "listing big/: %.2f s beyond the root (fls %.2f s; goal < 1 s)\n", bt - tt, fbt
  printf "verdicts of %d deleted files: %.2f s after the scan (%.0f us per file)\n", vf, vt - dt, (vt - dt) * 1e6 / (vf > 0 ? vf : 1)
}'
