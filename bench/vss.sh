#!/usr/bin/env bash
# Benchmark of one shadow copy of the vss_2003 fixture: listing its whole tree and copying every
# file of it with velmo-cli (libvshadow reading through our disk reader), beside libvshadow's own
# FUSE mount (vshadowmount) with The Sleuth Kit on the mounted copy (fls -r, then icat per file).
# Needs root for the FUSE mount. Each step runs RUNS times; the best time is shown.
#
#   bench/vss.sh [IMAGE [COPY]]
# IMAGE defaults to build/fixtures/vss_2003.raw (the build unpacks it), COPY to 1.
# Environment: VELMO_BUILD = build directory holding bin/velmo-cli (default build), RUNS (3).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELMO_BUILD:-$ROOT/build}
IMG=${1:-$BUILD/fixtures/vss_2003.raw}
COPY=${2:-1}
RUNS=${RUNS:-3}
CLI=$BUILD/bin/velmo-cli
OFFSET=$((63 * 512))

die() { echo "vss: $*" >&2; exit 1; }
[ -x "$CLI" ] || die "no $CLI (build first)"
[ -f "$IMG" ] || die "no $IMG"
for tool in vshadowmount fls icat fusermount; do command -v $tool >/dev/null || die "missing $tool"; done

work=$(mktemp -d /tmp/velmo-bench-vss.XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() { fusermount -u "$mnt" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

best() { # best() NAME COMMAND...: runs it RUNS times, prints the best wall time in seconds
  local name=$1 b=
  shift
  for _ in $(seq "$RUNS"); do
    local s e t
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  printf '%-44s %8.3f s\n' "$name" "$b"
}

velmo_list() { "$CLI" --disk "$IMG" scan "$COPY" --all; }
velmo_copy() {
  rm -rf "$work/velmo" && mkdir "$work/velmo"
  "$CLI" --disk "$IMG" copy "$COPY" --pick "卷影副本$COPY" --to "$work/velmo"
}
peer_mount() { vshadowmount -o "$OFFSET" "$IMG" "$mnt"; }
peer_list() { fls -f ntfs -r -p "$mnt/vss$COPY"; }
peer_copy() {
  rm -rf "$work/peer" && mkdir "$work/peer"
  fls -f ntfs -r -p -u -F "$mnt/vss$COPY" | while IFS=$'\t' read -r meta path; do
    case $path in '$'* | *:*) continue ;; esac
    inode=${meta##* }; inode=${inode%%-*}; inode=${inode%:}
    mkdir -p "$work/peer/$(dirname "$path")"
    icat -f ntfs "$mnt/vss$COPY" "$inode" >"$work/peer/$path"
  done
}

peer_mount
echo "vss: $IMG, shadow copy $COPY, best of $RUNS"
best "velmo-cli scan $COPY --all (tree)" velmo_list
best "vshadowmount + fls -r (tree)" peer_list
best "velmo-cli copy (every file)" velmo_copy
best "vshadowmount + fls + icat (every file)" peer_copy
velmo_copy >/dev/null 2>&1
peer_copy
files=$(find "$work/peer" -type f | wc -l)
differ=$(cd "$work/peer" && find . -type f | while read -r f; do cmp -s "$f" "$work/velmo/$f" || echo "$f"; done | wc -l)
echo "vss: $files files copied by both; $differ differ"
