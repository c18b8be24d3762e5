#!/usr/bin/env bash
# Benchmark of imaging a failing disk: velmo-cli image beside GNU ddrescue on the same faults.
#
# A 1 GiB disk image (MBR, one NTFS volume with folders and a few thousand files) is served by a
# small FUSE file system (bench/faulty_disk.c, built here) whose reads fail with EIO in 64 bad
# areas, each failing read after DELAY_US, as a dying drive's do. Device-mapper "error" tables
# would be the usual way, but this machine's kernel gives no device mapper (/dev/mapper/control
# does not open); a file on FUSE gives both tools the same real I/O errors from the kernel.
# The bad areas avoid the file-system metadata (found by a clean velmo run stopped after its
# metadata pass), so the tree can be read from a partial image.
#
# Prints, for both tools: bytes rescued, reads, failing reads, time; whether `ddrescuelog -t`
# accepts each mapfile; and how long until the whole tree is readable from a partial image
# (velmo: its metadata pass; ddrescue: its copying passes up to the last metadata byte).
#
#   bench/image.sh          (as root: loop device, mkntfs, ntfs-3g, FUSE)
# Environment: VELMO_BUILD (default build), DELAY_US (default 10000), RETRIES (retry passes over
# the bad sectors for both tools: velmo --retries, ddrescue -r; default 0), KEEP=1 keeps the work
# folder.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
DELAY_US=${DELAY_US:-10000}
RETRIES=${RETRIES:-0}
die() { echo "image-bench: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || die "needs root (loop device, mount)"
[ -x "$CLI" ] || die "no $CLI (scripts/build first)"

need=()
command -v ddrescue >/dev/null || need+=(gddrescue)
pkg-config --exists fuse3 2>/dev/null || need+=(libfuse3-dev)
command -v fusermount3 >/dev/null || need+=(fuse3)
if [ ${#need[@]} -gt 0 ]; then
  apt-get install -y -q "${need[@]}" >/dev/null
fi

WORK=$(mktemp -d /tmp/velmo-image-bench.XXXXXX)
MNT=$WORK/faulty
cleanup() {
  mountpoint -q "$MNT" 2>/dev/null && fusermount3 -u "$MNT" || true
  mountpoint -q "$WORK/ntfs" 2>/dev/null && umount "$WORK/ntfs" || true
  [ -n "${LOOP:-}" ] && losetup -d "$LOOP" 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] && echo "work folder kept: $WORK" >&2 || rm -rf "$WORK"
}
trap cleanup EXIT

gcc -O2 -Wall -o "$WORK/faulty-disk" "$ROOT/bench/faulty_disk.c" $(pkg-config --cflags --libs fuse3)

# The disk: one NTFS partition from sector 2048, 40 folders of files (1 KiB .. 256 KiB), each
# with a subfolder.
DISK=$WORK/disk.img
truncate -s 1G "$DISK"
echo 'start=2048, type=7' | sfdisk -q "$DISK"
LOOP=$(losetup -f --show -o $((2048 * 512)) "$DISK")
mkntfs -Q -F -q -L bench -p 2048 -H 255 -S 63 "$LOOP"
mkdir "$WORK/ntfs"
ntfs-3g "$LOOP" "$WORK/ntfs"
python3 - "$WORK/ntfs" <<'PY'
import os, random, sys
random.seed(23)
top = sys.argv[1]
for d in range(40):
    for sub in ("", "/sub"):
        folder = f"{top}/folder-{d:02d}{sub}"
        os.makedirs(folder, exist_ok=True)
        for f in range(30 if not sub else 15):
            with open(f"{folder}/file-{f:03d}.bin", "wb") as out:
                out.write(os.urandom(random.randint(1, 256) * 1024))
PY
umount "$WORK/ntfs"
losetup -d "$LOOP"
LOOP=

# Serves BAD-AREAS on $MNT/disk.img.
serve() {
  mountpoint -q "$MNT" && fusermount3 -u "$MNT"
  mkdir -p "$MNT"
  "$WORK/faulty-disk" "$DISK" "$1" "$DELAY_US" "$MNT"
  for _ in $(seq 50); do [ -e "$MNT/disk.img" ] && return; sleep 0.1; done
  die "the FUSE disk did not come up"
}
F=$MNT/disk.img
ROW=$("$CLI" --disk "$DISK" list | awk -F'\t' '$2 ~ /^物理盘/ { print $1; exit }')

# Runs velmo-cli image until its metadata pass ends (Ctrl-C then), prints the seconds it took.
image_metadata() {
  python3 - "$CLI" "$F" "$ROW" "$1" <<'PY'
import re, signal, subprocess, sys
cli, disk, row, image = sys.argv[1:]
p = subprocess.Popen([cli, "--disk", disk, "image", row, "--to", image], stderr=subprocess.PIPE,
                     stdout=subprocess.DEVNULL, text=True)
for line in p.stderr:
    m = re.match(r"pass 2 \(.*\) after ([0-9.]+) s", line)
    if m:
        p.send_signal(signal.SIGINT)
        print(m.group(1))
        break
p.wait()
PY
}

# Metadata extents of the clean disk, and the bad areas placed around them.
: >"$WORK/none.txt"
serve "$WORK/none.txt"
image_metadata "$WORK/meta.img" >/dev/null
python3 - "$WORK/meta.img.map" "$WORK/bad.txt" "$WORK/last-metadata.txt" <<'PY'
import random, sys
blocks = []
lines = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith("#")]
for f in lines[1:]:  # after the status line
    blocks.append((int(f[0], 0), int(f[1], 0), f[2]))
size = blocks[-1][0] + blocks[-1][1]
meta = [(p, p + n) for p, n, s in blocks if s == "+"]
# The last metadata byte before the disk's tail (the backup boot sector lies at the very end).
last = max(e for p, e in meta if p < size - (1 << 20))
open(sys.argv[3], "w").write(f"{last}\n")
random.seed(64)
areas = []
while len(areas) < 64:
    length = random.choice([4, 8, 16, 64, 128, 256, 512, 1024]) * 1024 + random.randint(0, 7) * 512
    start = random.randrange(1 << 20, size - length - (1 << 20)) // 512 * 512
    end = start + length
    margin = 64 * 1024
    if any(start < e + margin and p < end + margin for p, e in meta + areas):
        continue
    areas.append((start, end))
with open(sys.argv[2], "w") as out:
    for s, e in sorted(areas):
        out.write(f"{s} {e - s}\n")
print(f"64 bad areas, {sum(e - s for s, e in areas)} bytes; metadata {sum(e - p for p, e in meta)} bytes "
      f"up to byte {last}", file=sys.stderr)
PY
serve "$WORK/bad.txt"

now() { date +%s.%N; }
since() { python3 -c "print(f'{$(now) - $1:.2f}')"; }
map_bytes() {
  python3 -c "import sys; l = [x.split() for x in open(sys.argv[1]) if x.strip() and not x.startswith('#')]
print(sum(int(f[1], 0) for f in l[1:] if f[2] == '+'))" "$1"
}

# Velmo: the whole run.
t0=$(now)
"$CLI" --disk "$F" image "$ROW" --to "$WORK/velmo.img" --retries "$RETRIES" --json >"$WORK/velmo.json" 2>"$WORK/velmo.err" || true
velmo_time=$(since "$t0")
velmo_meta=$(sed -n 's/^pass 2 (.*) after \([0-9.]*\) s.*/\1/p' "$WORK/velmo.err")
read -r velmo_reads velmo_failed < <(python3 -c "import json; j = json.load(open('$WORK/velmo.json')); print(j['reads'], j['failedReads'])")

# ddrescue: the whole run, default settings (trimming and scraping) but for the retry passes.
t0=$(now)
ddrescue -r "$RETRIES" "$F" "$WORK/dd.img" "$WORK/dd.img.map" >"$WORK/dd.out" 2>&1 || true
dd_time=$(since "$t0")
dd_failed=$(tr '\r' '\n' <"$WORK/dd.out" | sed -n 's/.*read errors: *\([0-9]*\).*/\1/p' | tail -1)

check_map() { ddrescuelog -t "$1" >/dev/null 2>&1 && echo accepted || echo REFUSED; }

# The tree from partial images: velmo stopped after its metadata pass; ddrescue's copying passes
# (no trimming, no scraping) over the disk up to the last metadata byte.
"$CLI" --disk "$DISK" scan 0 --all >"$WORK/tree.disk" 2>/dev/null
velmo_tree_time=$(image_metadata "$WORK/partial.img")
"$CLI" --disk "$WORK/partial.img" scan 0 --all >"$WORK/tree.velmo" 2>/dev/null || true
last=$(cat "$WORK/last-metadata.txt")
t0=$(now)
ddrescue -n -N -s "$last" "$F" "$WORK/ddpart.img" "$WORK/ddpart.img.map" >/dev/null 2>&1 || true
dd_tree_time=$(since "$t0")
"$CLI" --disk "$WORK/ddpart.img" scan 0 --all >"$WORK/tree.dd" 2>/dev/null || true
same() { cmp -s "$WORK/tree.disk" "$1" && echo "whole tree ($(wc -l <"$1") rows)" || echo "tree DIFFERS"; }

printf '%-10s %14s %8s %14s %9s  %s\n' tool "bytes rescued" reads "failing reads" "time (s)" "mapfile (ddrescuelog -t)"
printf '%-10s %14s %8s %14s %9s  %s\n' velmo "$(map_bytes "$WORK/velmo.img.map")" "$velmo_reads" "$velmo_failed" \
  "$velmo_time" "$(check_map "$WORK/velmo.img.map")"
printf '%-10s %14s %8s %14s %9s  %s\n' ddrescue "$(map_bytes "$WORK/dd.img.map")" - "${dd_failed:-?}" \
  "$dd_time" "$(check_map "$WORK/dd.img.map")"
echo "tree readable from the partial image: velmo after ${velmo_tree_time} s (metadata pass; in the full run" \
  "${velmo_meta} s): $(same "$WORK/tree.velmo"); ddrescue after ${dd_tree_time} s (copying up to byte $last):" \
  "$(same "$WORK/tree.dd")"
