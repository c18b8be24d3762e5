#pragma once
// The shadow-copy header of an NTFS volume: 128 bytes at byte 0x1E00 of the volume, beginning
// with the shadow-copy identifier; then its version (1 or 2) and record type (1).
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

constexpr uint64_t kShadowHeaderOffset = 0x1E00;

struct ShadowHeader {
    bool present = false; // the identifier is there: the volume has (or had) shadow copies
    uint32_t version = 0;
    QString error;        // why copies with this header cannot be read (empty when they may be)
};

ShadowHeader decodeShadowHeader(ByteView bytes);
