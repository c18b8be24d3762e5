#pragma once
// Names the file systems this program cannot read by their signatures, so a scan can say what a
// volume holds instead of finding nothing.
#include "util/ByteView.h"

#include <QString>
#include <cstddef>

// Bytes from a volume's start that foreignFileSystemName looks at (the Btrfs superblock lies at
// 64 KiB).
constexpr size_t kForeignProbeBytes = 0x11000;

// The name of the file system whose signature `head` (the volume's first bytes, up to
// kForeignProbeBytes) carries, e.g. "ext4", "XFS", "BitLocker"; empty when it shows none of them.
QString foreignFileSystemName(const ByteView &head);
