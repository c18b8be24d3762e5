#pragma once
// Boot-sector signatures by which volumes are recognised (tests on a 512-byte sector).
#include <cstdint>

bool isNtfsBootSector(const uint8_t *sector);  // EB 52 90 ... 55 AA
bool isFat32BootSector(const uint8_t *sector); // EB 58 90 ... 55 AA
bool isExfatBootSector(const uint8_t *sector); // EB 76 90 ... 55 AA
bool isJumpBootSector(const uint8_t *sector);  // EB ?? 90 ... 55 AA
