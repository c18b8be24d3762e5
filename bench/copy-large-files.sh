#!/usr/bin/env bash
# Benchmark of the copy of large files: velmo-cli copy of three 300 MiB files (many runs each)
# beside icat of the same files and dd of the same runs (1 MiB blocks), all writing their output
# to the same folder (velmo-cli re-creates the files' folder there). Figures are the best of RUNS runs with a warm page cache; with COLD=1 the
# page cache is dropped before every run (root).
#
#   bench/copy-large-files.sh [IMAGE]
# IMAGE defaults to /tmp/velmo-bench-copy-large.img and is built when missing (root: loop device
# and ntfs-3g). Any image whose first list row is an NTFS volume holding large-N.bin files works.
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build-output),
#              OUT = folder for the copies (default a temporary folder under /tmp), RUNS (3),
#              BUSY=1: a busy loop (a shell `while :; do :; done`, same priority) runs on each core
#              during the timed runs, as on a machine doing other work.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-copy-large.img}
BUILD=${VELMO_BUILD:-$ROOT/build-output}
CLI=$BUILD/bin/velmo-cli
RUNS=${RUNS:-3}
START=2048

die() { echo "copy-large-files: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
for t in icat fls istat fsstat dd python3; do command -v $t >/dev/null || die "missing $t"; done
# The image: MBR disk, one NTFS volume of 1.5 GiB holding 400 small files (so the $MFT has more
# than 256 records and the root is listed from its index) and three 300 MiB files written in
# turns of 32 MiB, so each lies in about ten runs.
build_image() { # OUT
  local out=$1 loop mnt i j
  rm -f "$out"
  truncate -s $((1600 * 1048576)) "$out"
  printf 'label: dos\n\nstart=%s, type=7\n' $START | sfdisk -q "$out"
  loop=$(losetup -f --show -o $((START * 512)) "$out")
  mkntfs -q -Q -F -c 4096 -s 512 -p $START -H 255 -S 63 -L LARGEFILES "$loop" >/dev/null
  mnt=$(mktemp -d)
  ntfs-3g -o big_writes "$loop" "$mnt"
  mkdir "$mnt/small"
  for ((i = 0; i < 400; i++)); do echo "small file $i" > "$mnt/small/s$i.txt"; done
  mkdir "$mnt/bench"
  for ((i = 0; i < 10; i++)); do
    for j in 1 2 3; do
      head -c $((32 * 1048576)) /dev/urandom >> "$mnt/bench/large-$j.bin"
    done
  done
  umount "$mnt"
  rmdir "$mnt"
  losetup -d "$loop"
}
if [ ! -s "$IMG" ]; then
  for t in sfdisk mkntfs ntfs-3g losetup; do command -v $t >/dev/null || die "missing $t"; done
  build_image "$IMG"
fi

# Outputs go to memory (/dev/shm) when it has room, so the figures compare reading, not the
# writeback of the destination disk.
shm_free=$(df -k --output=avail /dev/shm 2>/dev/null | tail -1 || echo 0)
if [ -z "${OUT:-}" ] && [ "${shm_free:-0}" -gt $((4 * 1048576)) ]; then OUT=$(mktemp -d /dev/shm/velmo-copy-bench.XXXXXX); fi
OUTDIR=${OUT:-$(mktemp -d /tmp/velmo-copy-bench.XXXXXX)}
mkdir -p "$OUTDIR"
BUSY_PIDS=()
stop_busy() { local p; for p in "${BUSY_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap 'stop_busy; rm -rf "$OUTDIR"' EXIT

# The three files: record numbers and tree paths.
mapfile -t FILES < <(fls -o $START -p -r "$IMG" | awk -F'\t' '/large-[0-9]+\.bin$/ { split($1, a, " "); split(a[2], b, "-"); print b[1] "\t" $2 }')
[ ${#FILES[@]} -gt 0 ] || die "no large-N.bin files in $IMG"
VOLUME=$("$CLI" --disk "$IMG" scan 0 2>/dev/null | head -1 | cut -f1)

# Runs of a record as "byte_offset length" lines (from istat's cluster list), cut at the file size.
CLUSTER=$(fsstat -o $START "$IMG" | awk '/^Cluster Size:/ { print $3 }')
runs_of() { # RECORD
  istat -o $START "$IMG" "$1" | python3 -c '
import re, sys
text = sys.stdin.read()
cluster = '"$CLUSTER"'
block = text.split("Type: $DATA")[1]
size = int(re.search(r"size: (\d+)", block).group(1))
nums = [int(n) for n in re.findall(r"\b\d+\b", block.split("\n", 1)[1])]
runs = []
for n in nums:
    if runs and runs[-1][0] + runs[-1][1] == n: runs[-1][1] += 1
    else: runs.append([n, 1])
left = size
for lcn, count in runs:
    take = min(count * cluster, left)
    if take <= 0: break
    print((lcn * cluster) + '$START' * 512, take)
    left -= take
'
}

cold() { [ "${COLD:-0}" = 1 ] && { sync; echo 3 > /proc/sys/vm/drop_caches; } || true; }
now() { date +%s.%N; }

run_velmo() {
  local picks=() f
  for f in "${FILES[@]}"; do picks+=("$VOLUME/${f#*$'\t'}"); done
  "$CLI" --disk "$IMG" copy 0 --pick "${picks[@]}" --to "$OUTDIR/velmo" >/dev/null 2>&1
}
run_icat() {
  local f
  for f in "${FILES[@]}"; do icat -o $START "$IMG" "${f%%$'\t'*}" > "$OUTDIR/icat/$(basename "${f#*$'\t'}")"; done
}
run_dd() {
  local f out off len
  for f in "${FILES[@]}"; do
    out="$OUTDIR/dd/$(basename "${f#*$'\t'}")"
    : > "$out"
    while read -r off len; do
      dd if="$IMG" of="$out" bs=1M iflag=skip_bytes,count_bytes skip="$off" count="$len" oflag=append conv=notrunc status=none
    done < "$OUTDIR/runs-${f%%$'\t'*}"
  done
}

for f in "${FILES[@]}"; do runs_of "${f%%$'\t'*}" > "$OUTDIR/runs-${f%%$'\t'*}"; done
if [ "${BUSY:-0}" = 1 ]; then
  for ((i = 0; i < $(nproc); i++)); do bash -c 'while :; do :; done' & BUSY_PIDS+=($!); done
fi
declare -A best
for ((i = 0; i < RUNS; i++)); do
  for tool in velmo icat dd; do
    rm -rf "${OUTDIR:?}/$tool"; mkdir -p "$OUTDIR/$tool"
    sync # earlier outputs are on disk: every tool starts without pending writeback
    cold
    t0=$(now); "run_$tool"; t1=$(now)
    t=$(python3 -c "print(f'{$t1 - $t0:.3f}')")
    if [ -z "${best[$tool]:-}" ] || python3 -c "import sys; sys.exit(0 if $t < ${best[$tool]} else 1)"; then best[$tool]=$t; fi
  done
done

# All three tools must give the same bytes.
for f in "${FILES[@]}"; do
  name=$(basename "${f#*$'\t'}")
  a=$(sha256sum < "$OUTDIR/velmo/${f#*$'\t'}"); b=$(sha256sum < "$OUTDIR/icat/$name"); c=$(sha256sum < "$OUTDIR/dd/$name")
  [ "$a" = "$b" ] && [ "$a" = "$c" ] || die "$name differs between the tools"
  echo "$name: record ${f%%$'\t'*}, $(wc -l < "$OUTDIR/runs-${f%%$'\t'*}") runs, $(stat -c %s "$OUTDIR/icat/$name") bytes"
done
total=$(du -cb "$OUTDIR"/icat/* | tail -1 | cut -f1)
mib=$((total / 1048576))
echo "copied ${mib} MiB, best of $RUNS runs ($([ "${COLD:-0}" = 1 ] && echo cold || echo warm) cache$([ "${BUSY:-0}" = 1 ] && echo ", a busy loop on each of $(nproc) cores")):"
for tool in velmo icat dd; do
  python3 -c "print(f'  {\"$tool\":6} {${best[$tool]}:7.3f} s  {$mib / ${best[$tool]}:8.1f} MiB/s')"
done
python3 -c "print(f'velmo vs icat: {${best[icat]} / ${best[velmo]}:.2f}x faster (goal >= 1.5); velmo vs dd: {${best[velmo]} / ${best[dd]}:.2f}x the time (goal <= 0.7)')"
