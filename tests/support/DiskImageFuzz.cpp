// The disk-image formats (E01, VHD, VHDX, VMDK, QCOW) fed a crafted file: detection, opening and
// reads at the start, the end and offsets the input chooses. The libraries read files by name,
// so the input is written to a file in a folder of its own (a VMDK descriptor can name extents
// only there).
#include "FuzzEntries.h"

#include "platform/images/DiskImage.h"
#include "util/ByteView.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

int fuzzDiskImage(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/disk.img");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const ImageFormat format = detectImageFormat(path);
    if (format == ImageFormat::Raw)
        return 0;
    DiskOpen opened = openDiskImage(format, path);
    if (!opened.source)
        return 0;
    DiskSource &disk = *opened.source;
    const uint64_t end = disk.size();
    std::vector<uint8_t> buffer(65536);
    const ByteView view(data, size);
    const auto within = [end](uint64_t v) { return end ? v % end : 0; };
    const uint64_t chosen[] = {0, end / 2, end > buffer.size() ? end - buffer.size() : 0,
                               within(view.u64(size > 8 ? size - 8 : 0)), within(view.u32(16) * uint64_t(512))};
    const auto readAt = [&](uint64_t offset) {
        const size_t length = size_t(std::min<uint64_t>(buffer.size(), end - std::min(end, offset)));
        if (length > 0)
            disk.readAt(offset, buffer.data(), length);
    };
    for (const uint64_t offset : chosen)
        readAt(offset);
    // Then across the disk, so that every cluster of a small image is read once.
    const uint64_t step = std::max<uint64_t>(buffer.size(), end / 64 + 1);
    for (uint64_t offset = 0; offset < end; offset += step)
        readAt(offset);
    return 0;
}
