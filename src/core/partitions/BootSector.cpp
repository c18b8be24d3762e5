#include "partitions/BootSector.h"

#include "util/ByteView.h"

namespace {
bool jumpWith(const uint8_t *sector, int second)
{
    ByteView b(sector, 512);
    return b.u8(0) == 0xEB && (second < 0 || b.u8(1) == second) && b.u8(2) == 0x90 && b.u8(510) == 0x55 &&
           b.u8(511) == 0xAA;
}
} // namespace

bool isNtfsBootSector(const uint8_t *sector) { return jumpWith(sector, 0x52); }
bool isFat32BootSector(const uint8_t *sector) { return jumpWith(sector, 0x58); }
bool isExfatBootSector(const uint8_t *sector) { return jumpWith(sector, 0x76); }
bool isJumpBootSector(const uint8_t *sector) { return jumpWith(sector, -1); }
