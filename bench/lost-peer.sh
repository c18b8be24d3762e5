#!/usr/bin/env bash
# Benchmark of the search of a whole disk for lost NTFS volumes: velmo-cli scan of the disk line
# (search and root listing of every volume found) beside TestDisk's analysis and search of the
# same image. Prints the volumes each one found (by start sector and label) and the times.
#
#   bench/lost-peer.sh [IMAGE]
# IMAGE defaults to /tmp/velmo-bench-lost.img and is made with `scripts/make-fixtures bench-lost`
# when missing (root: loop devices, mkntfs, ntfs-3g); its manifest (IMAGE without .img +
# .manifest.tsv) names the volumes.
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build-lost), RUNS (3).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
IMG=${1:-/tmp/velmo-bench-lost.img}
MANIFEST=${IMG%.img}.manifest.tsv
BUILD=${VELMO_BUILD:-$ROOT/build-lost}
CLI=$BUILD/bin/velmo-cli
RUNS=${RUNS:-3}

die() { echo "lost-peer: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
command -v testdisk >/dev/null || die "missing testdisk (apt-get install -y testdisk)"
command -v python3 >/dev/null || die "missing python3"
if [ ! -s "$IMG" ]; then
  "$ROOT/scripts/make-fixtures" bench-lost "$IMG"
fi
[ -s "$MANIFEST" ] || die "no manifest $MANIFEST"

WORK=$(mktemp -d /tmp/velmo-lost-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
best=

# velmo-cli: the row of the disk line, then the scan; best of RUNS.
row=$("$CLI" --disk "$IMG" list | awk -F'\t' '$2 ~ /^物理盘/ { print $1; exit }')
[ -n "$row" ] || die "no disk line in the list"
velmo_best=
for ((i = 0; i < RUNS; i++)); do
  t0=$(now)
  "$CLI" --disk "$IMG" scan "$row" --json >"$WORK/velmo.json" 2>/dev/null
  t=$(python3 -c "print(f'{$(now) - $t0:.2f}')")
  echo "velmo-cli scan $row: ${t} s" >&2
  velmo_best=$(python3 -c "a='$velmo_best'; print(min(float(a), $t) if a else $t)")
done

# TestDisk: one run (it takes minutes), log in its own folder.
t0=$(now)
(cd "$WORK" && testdisk /log /cmd "$IMG" analyze,search >/dev/null 2>&1)
testdisk_time=$(python3 -c "print(f'{$(now) - $t0:.2f}')")

python3 - "$MANIFEST" "$WORK/velmo.json" "$WORK/testdisk.log" "$velmo_best" "$testdisk_time" <<'PY'
import json, re, sys
manifest, velmo_json, td_log, velmo_time, td_time = sys.argv[1:]

# Volumes of the image: start -> label, and the names at each root.
labels, roots = {}, {}
for line in open(manifest, encoding='utf-8'):
    cols = line.rstrip('\n').split('\t')
    if cols[0] == '# partition' and len(cols) >= 6:
        labels[int(cols[2])] = cols[5]
    elif not cols[0].startswith('#') and cols[0].isdigit() and len(cols) >= 6 and cols[5] == 'live':
        if '/' not in cols[1]:
            roots.setdefault(int(cols[0]), set()).add(cols[1])

# velmo: each top-level row's root names, matched to the volume with the same names.
rows = json.load(open(velmo_json, encoding='utf-8'))
found_roots = {}
for r in rows:
    parts = r['path'].split('/')
    if len(parts) == 2 and not parts[1].startswith('$') and parts[1] != 'System Volume Information':
        found_roots.setdefault(parts[0], set()).add(parts[1])
tops = [r['path'] for r in rows if '/' not in r['path']]
velmo = []
for top in tops:
    names = found_roots.get(top, set())
    match = [s for s, n in roots.items() if n == names]
    velmo.append(match[0] if match else None)

# TestDisk: partition lines "HPFS - NTFS  C H S  C H S  size [label]" -> start LBA.
testdisk = set()
for line in open(td_log, encoding='utf-8', errors='replace'):
    m = re.search(r'NTFS\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)', line)
    if m:
        c, h, s = (int(x) for x in m.groups()[:3])
        testdisk.add((c * 255 + h) * 63 + s - 1)

def name(start):
    return f"{start} [{labels.get(start, '?')}]" if start is not None else 'unmatched'

print(f"image volumes : {', '.join(name(s) for s in sorted(labels))}")
print(f"velmo-cli     : {len(velmo)} found: {', '.join(name(s) for s in velmo)}  best {velmo_time} s")
print(f"testdisk      : {len(testdisk)} found: {', '.join(name(s) for s in sorted(testdisk))}  {td_time} s")
missed = sorted(testdisk - set(velmo))
print("velmo finds every volume testdisk finds: " + ("yes" if not missed else "NO, missed " + ', '.join(map(name, missed))))
sys.exit(1 if missed else 0)
PY
