#include "disk/SizeText.h"

namespace {
QString twoDecimals(double value, const char *unit)
{
    return QString::number(value, 'f', 2) + QLatin1String(unit);
}
} // namespace

QString SectorsToText(uint64_t s)
{
    if (s <= 0x1FFFFF)
        return twoDecimals(double(s) / 2048.0, "MB");
    if (s <= 0x7FFFFFFF)
        return twoDecimals(double(s) / 2097152.0, "GB");
    return twoDecimals(double(s) / 2147483648.0, "TB");
}

QString BytesToText(uint64_t b)
{
    if (b <= 1023)
        return QString::number(b) + QLatin1String("B");
    if (b <= 0xFFFFF)
        return twoDecimals(double(b) / 1024.0, "KB");
    if (b <= 0x3FFFFFFF)
        return twoDecimals(double(b) / 1048576.0, "MB");
    if (b < (uint64_t(1) << 40))
        return twoDecimals(double(b) / double(uint64_t(1) << 30), "GB");
    if (b < (uint64_t(1) << 50))
        return twoDecimals(double(b) / double(uint64_t(1) << 40), "TB");
    return {};
}
