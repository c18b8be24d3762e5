# Sourced by the benchmarks that build their NTFS image through a loop device and ntfs-3g (root).
#
# ntfs_image OUT SECTORS LABEL ARGS...: OUT becomes an MBR disk of SECTORS sectors with one NTFS
# partition at sector $START (4 KiB clusters); python3 runs the program on stdin with the mount
# point and ARGS as its arguments, then the volume is unmounted.
ntfs_image() {
  local out=$1 sectors=$2 label=$3 loop mnt
  shift 3
  rm -f "$out"
  truncate -s $((sectors * 512)) "$out"
  printf 'label: dos\n\nstart=%s, type=7\n' "$START" | sfdisk -q "$out"
  loop=$(losetup -f --show -o $((START * 512)) "$out")
  mkntfs -q -Q -F -c 4096 -s 512 -p "$START" -H 255 -S 63 -L "$label" "$loop" >/dev/null
  mnt=$(mktemp -d)
  ntfs-3g -o big_writes "$loop" "$mnt"
  python3 - "$mnt" "$@"
  umount "$mnt"
  rmdir "$mnt"
  losetup -d "$loop"
}
