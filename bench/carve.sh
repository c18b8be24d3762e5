#!/usr/bin/env bash
# Benchmark of finding files by their content: velmo-cli `copy 0 --carve` of a quick-formatted
# FAT32 card beside PhotoRec (batch mode, every file type) on the same image; for each, the files of
# the card recovered bit-exact and the time. Then the carving throughput on cached data (the card,
# and random data of the same size) with bin/carve_throughput.
#
#   bench/carve.sh [IMAGE]
# IMAGE defaults to /tmp/velmo-bench-carve.img, made with `scripts/make-fixtures bench-carve-card`
# when missing (root: loop devices, mkfs.fat, mtools, ImageMagick, ffmpeg); its manifest (IMAGE
# without .img + .manifest.tsv) lists every written file, whether it still lies whole, and its sha256.
# Environment: VELMO_BUILD = build directory (default build; configure it with -DVELMO_BUILD_BENCH=ON
# for carve_throughput), RUNS (3).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-carve.img}
MANIFEST=${IMG%.img}.manifest.tsv
BUILD=${VELMO_BUILD:-$ROOT/build}
CLI=$BUILD/bin/velmo-cli
THROUGHPUT=$BUILD/bin/carve_throughput
RUNS=${RUNS:-3}

die() { echo "carve: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
command -v photorec >/dev/null || die "missing photorec (apt-get install -y testdisk)"
if [ ! -s "$IMG" ]; then
  "$ROOT/scripts/make-fixtures" bench-carve-card "$IMG"
fi
[ -s "$MANIFEST" ] || die "no manifest $MANIFEST"

WORK=$(mktemp -d /tmp/velmo-carve-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
now() { date +%s.%N; }
elapsed() { python3 -c "print(f'{$(now) - $1:.2f}')"; }
cat "$IMG" >/dev/null # both tools read the image from the page cache

# velmo-cli: carve the card's partition line (its free clusters: all of them after the format), copy all.
row=$("$CLI" --disk "$IMG" list | awk -F'\t' '$2 ~ /^disk/ { print $1; exit }')
[ -n "$row" ] || die "no partition line in the list"
velmo_best=
for ((i = 0; i < RUNS; i++)); do
  rm -rf "$WORK/velmo" && mkdir "$WORK/velmo"
  t0=$(now)
  "$CLI" --disk "$IMG" copy "$row" --carve --pick 按文件类型找到的文件 --to "$WORK/velmo" >"$WORK/velmo.txt" 2>/dev/null || true
  t=$(elapsed "$t0")
  echo "velmo-cli copy $row --carve: ${t} s ($(tail -1 "$WORK/velmo.txt"))" >&2
  velmo_best=$(python3 -c "a='$velmo_best'; print(min(float(a), $t) if a else $t)")
done

# PhotoRec: the whole image, every file type, batch mode.
photorec_best=
for ((i = 0; i < RUNS; i++)); do
  rm -rf "$WORK/photorec"* && mkdir -p "$WORK/photorec" "$WORK/photorec-log"
  t0=$(now)
  (cd "$WORK/photorec-log" && photorec /log /d "$WORK/photorec/out" /cmd "$IMG" partition_none,fileopt,everything,enable,search >/dev/null 2>&1) || true
  t=$(elapsed "$t0")
  echo "photorec: ${t} s" >&2
  photorec_best=$(python3 -c "a='$photorec_best'; print(min(float(a), $t) if a else $t)")
done

python3 - "$MANIFEST" "$WORK/velmo" "$WORK/photorec" "$velmo_best" "$photorec_best" <<'PY'
import hashlib, os, sys
manifest, velmo_dir, photorec_dir, velmo_time, photorec_time = sys.argv[1:]
whole, cut = [], []  # (sha256, ext) of every file that lies whole / in pieces; copies count each
for line in open(manifest, encoding='utf-8'):
    c = line.rstrip('\n').split('\t')
    if c[0] == 'path' or len(c) != 6:
        continue
    if c[5] == '1':
        whole.append((c[3], c[1]))
    else:
        cut.append(c[3])

def hashes(folder):
    out = {}
    for d, _, names in os.walk(folder):
        for n in names:
            if n in ('report.xml',):
                continue
            h = hashlib.sha256(open(os.path.join(d, n), 'rb').read()).hexdigest()
            out.setdefault(h, []).append(n)
    return out

print(f'card: {len(whole)} files lie whole, {len(cut)} in pieces')
print(f'{"tool":10} {"time s":>8} {"files out":>10} {"bit-exact":>10} {"joined":>7}  whole files missed, by type')
for tool, folder, t in (('velmo', velmo_dir, velmo_time), ('photorec', photorec_dir, photorec_time)):
    got = hashes(folder)
    left = {h: len(names) for h, names in got.items()}  # outputs not yet matched to a written file
    exact, missed = 0, {}
    for h, ext in whole:
        if left.get(h, 0) > 0:
            left[h] -= 1
            exact += 1
        else:
            missed[ext] = missed.get(ext, 0) + 1
    files = sum(len(v) for v in got.values())
    joined = sum(1 for h in cut if h in got)  # files in pieces put together bit-exact
    print(f'{tool:10} {float(t):8.2f} {files:10} {exact:10} {joined:7}  {" ".join(f"{k}:{v}" for k, v in sorted(missed.items())) or "-"}')
PY

if [ -x "$THROUGHPUT" ]; then
  echo "carving throughput on cached data, the card:"
  "$THROUGHPUT" "$IMG" "$RUNS"
  head -c "$(stat -c %s "$IMG")" /dev/urandom >"$WORK/random.img"
  echo "random data of the same size:"
  "$THROUGHPUT" "$WORK/random.img" "$RUNS"
else
  echo "no $THROUGHPUT: configure with -DVELMO_BUILD_BENCH=ON for the throughput figures" >&2
fi
