#include "carve/CarveFormat.h"

#include <zlib.h>

extern const CarveFormat kJpegFormat, kPngFormat, kGifFormat, kBmpFormat, kTiffFormat, kIsoMediaFormat,
    kRiffFormat, kMp3Format, kPdfFormat, kZipFormat, kRarFormat, kSevenZipFormat, kOle2Format,
    kSqliteFormat, kGzipFormat;

const std::vector<const CarveFormat *> &carveFormats()
{
    static const std::vector<const CarveFormat *> formats{
        &kJpegFormat, &kPngFormat, &kGifFormat, &kBmpFormat, &kTiffFormat, &kIsoMediaFormat,
        &kRiffFormat, &kPdfFormat, &kZipFormat, &kRarFormat, &kSevenZipFormat, &kOle2Format,
        &kSqliteFormat, &kGzipFormat, &kMp3Format};
    return formats;
}

bool startsKnownFile(const uint8_t *p, size_t n)
{
    for (const CarveFormat *f : carveFormats())
        if (f != &kMp3Format && f->matches(p, n))
            return true;
    return false;
}

uint32_t carveCrc32(uint32_t crc, const uint8_t *p, size_t n)
{
    while (n > 0) {
        const uInt piece = uInt(std::min<size_t>(n, 1u << 30));
        crc = uint32_t(crc32(crc, p, piece));
        p += piece;
        n -= piece;
    }
    return crc;
}
