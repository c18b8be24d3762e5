#pragma once
// $REPARSE_POINT values (symbolic links, junctions and the tags of other file-system filters) and
// the link files of the Interix subsystem (a system file whose data starts with "IntxLNK\1").
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

enum ReparseTag : uint32_t {
    reparseMountPoint = 0xA0000003,
    reparseSymbolicLink = 0xA000000C,
    reparseDedup = 0x80000013,
    reparseWof = 0x80000017,
    reparseLxSymbolicLink = 0xA000001D,
    reparseCloud = 0x9000001A, // with a variant in bits 12..15
};

enum class ReparseKind {
    SymbolicLink,   // target in `target`
    MountPoint,     // junction or volume mount point: target in `target`
    LxSymbolicLink, // link made by the Linux subsystem: UTF-8 target
    Dedup,          // contents kept in the deduplication store
    Wof,            // contents compressed or backed by an image file (Windows overlay filter)
    Cloud,          // a cloud placeholder: contents may not be on the disk
    Other,          // any other tag
};

struct ReparsePoint {
    enum class Status { Ok, TooShort, Damaged };
    Status status = Status::TooShort;
    uint32_t tag = 0;
    ReparseKind kind = ReparseKind::Other;
    QString target;    // the stored substitute name ("\??\C:\dir" or "..\dir") or the LX target
    QString printName; // the name the system shows, when stored
    bool relative = false; // symbolic link relative to its folder

    bool ok() const { return status == Status::Ok; }
    bool isLink() const
    {
        return ok() && (kind == ReparseKind::SymbolicLink || kind == ReparseKind::MountPoint ||
                        kind == ReparseKind::LxSymbolicLink);
    }
};

// Decodes the value of a $REPARSE_POINT attribute: tag (4 bytes), data length (2), reserved (2),
// a GUID (16) for tags without the Microsoft bit, then the tag's data. Links with names outside
// their buffer are Damaged; a value shorter than its header or its data length is TooShort.
// Names end at a NUL where they hold one.
ReparsePoint decodeReparsePoint(const ByteView &value);

// A short English name of the tag's kind ("symbolic link", "junction", "cloud placeholder", ...,
// "reparse point 0x...").
QString reparseKindName(const ReparsePoint &point);

// The target as a Linux symbolic link would store it: backslashes become '/', the "\??\" prefix of
// absolute Windows targets goes ("C:/Users/lin"). Nothing on the host is looked at.
QString linuxLinkTarget(const ReparsePoint &point);

// The target of an Interix symbolic link from the first bytes of its $DATA ("IntxLNK\1" and the
// target in UTF-16LE); empty when the data is not one. Targets end at a NUL where they hold one.
QString interixLinkTarget(const ByteView &data);
