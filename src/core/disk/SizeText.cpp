#include "disk/SizeText.h"

#include <cstdio>

namespace {
// value / 2^shift with two decimals and the unit, rounded half up as QString::number(x, 'f', 2)
// rounds the exact quotient; done in integers, since a deleted-file scan formats tens of
// thousands of sizes. Exact below 2^53 (where the double quotient is exact too).
QString twoDecimals(uint64_t value, unsigned shift, const char *unit)
{
    if (value >= (uint64_t(1) << 53))
        return QString::number(double(value) / double(uint64_t(1) << shift), 'f', 2) + QLatin1String(unit);
    const uint64_t mask = (uint64_t(1) << shift) - 1;
    const uint64_t scaled = (value & mask) * 100; // < 2^57
    uint64_t hundredths = (value >> shift) * 100 + (scaled >> shift);
    if ((scaled & mask) >= (uint64_t(1) << (shift - 1)))
        ++hundredths;
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%llu.%02u%s", static_cast<unsigned long long>(hundredths / 100),
                                     unsigned(hundredths % 100), unit);
    return QString::fromLatin1(text, length);
}
} // namespace

QString SectorsToText(uint64_t s)
{
    if (s <= 0x1FFFFF)
        return twoDecimals(s, 11, "MB");
    if (s <= 0x7FFFFFFF)
        return twoDecimals(s, 21, "GB");
    return twoDecimals(s, 31, "TB");
}

QString BytesToText(uint64_t b)
{
    if (b <= 1023)
        return QString::number(b) + QLatin1String("B");
    if (b <= 0xFFFFF)
        return twoDecimals(b, 10, "KB");
    if (b <= 0x3FFFFFFF)
        return twoDecimals(b, 20, "MB");
    if (b < (uint64_t(1) << 40))
        return twoDecimals(b, 30, "GB");
    if (b < (uint64_t(1) << 50))
        return twoDecimals(b, 40, "TB");
    return {};
}
