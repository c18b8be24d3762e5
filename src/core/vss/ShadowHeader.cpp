/*
 * Recognizes the shadow-copy header by its 16-byte identifier and reports its version and any
 * reason its copies cannot be read.
 */
#include "vss/ShadowHeader.h"

namespace {
// {3808876B-C176-4E48-B7AE-04046E6CC752} as it lies on the disk.
constexpr uint8_t kIdentifier[16] = {0x6B, 0x87, 0x08, 0x38, 0x76, 0xC1, 0x48, 0x4E,
                                     0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52};
} // namespace

ShadowHeader decodeShadowHeader(ByteView bytes)
{
    ShadowHeader header;
    if (!bytes.equals(0, reinterpret_cast<const char *>(kIdentifier), sizeof kIdentifier))
        return header;
    header.present = true;
    // The version sits at byte 16 and the record type at byte 20; an error is set only after the
    // identifier matched, so present with an error means copies exist but cannot be read.
    header.version = bytes.u32(16);
    const uint32_t recordType = bytes.u32(20);
    if (header.version != 1 && header.version != 2)
        header.error = QStringLiteral("unknown shadow-copy version %1").arg(header.version);
    else if (recordType != 1)
        header.error = QStringLiteral("damaged shadow-copy header (record type %1)").arg(recordType);
    return header;
}
