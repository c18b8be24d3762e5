#include "CarveBytes.h"

#include <cstring>

CarveResult carveBytes(const QByteArray &disk, size_t blockSize, size_t maxFiles)
{
    CarveRequest req;
    req.diskEnd = uint64_t(disk.size());
    req.area = {{0, req.diskEnd}};
    req.blockSize = blockSize;
    req.read = [&disk](uint64_t offset, void *buffer, size_t length) {
        if (offset > uint64_t(disk.size()) || length > uint64_t(disk.size()) - offset)
            return false;
        std::memcpy(buffer, disk.constData() + offset, length);
        return true;
    };
    req.progress = [maxFiles](const CarveProgress &p) { return p.filesFound <= maxFiles; };
    return carveArea(req);
}

const CarvedFile *carvedAt(const CarveResult &result, uint64_t sector)
{
    for (const CarvedFile &f : result.files)
        if (f.firstSector == sector)
            return &f;
    return nullptr;
}

QByteArray tinyGif()
{
    static const uint8_t bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,   // screen, 2 colours
                                    0, 0, 0, 0xFF, 0xFF, 0xFF,                               // colour table
                                    0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                         // image descriptor
                                    2, 2, 0x44, 0x01, 0,                                     // LZW data
                                    0x3B};
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

void putIsoMediaStart(QByteArray &disk, qint64 at, uint64_t mdatSize)
{
    QByteArray head(32, '\0');
    head[3] = 16;
    head.replace(4, 8, "ftypisom");
    head[19] = 1; // the size follows the type, in 64 bits
    head.replace(20, 4, "mdat");
    for (int i = 0; i < 8; ++i)
        head[24 + i] = char(mdatSize >> (56 - 8 * i));
    disk.replace(int(at), head.size(), head);
}
