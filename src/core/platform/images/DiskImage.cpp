#include "platform/images/DiskImage.h"

#include <QFile>

namespace {

// The format the first bytes claim. A library that then does not take the file (a truncated
// dynamic VHD has lost the footer its library looks for) gives its error, instead of the file
// being read as a raw disk of metadata.
ImageFormat formatByLeadingBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return ImageFormat::Raw;
    const QByteArray head = file.read(8);
    static const struct {
        const char *magic;
        int length;
        ImageFormat format;
    } kMagics[] = {
        {"EVF\x09\x0d\x0a\xff\x00", 8, ImageFormat::Ewf},
        {"EVF2\x0d\x0a\x81\x00", 8, ImageFormat::Ewf},
        {"conectix", 8, ImageFormat::Vhdi},
        {"vhdxfile", 8, ImageFormat::Vhdi},
        {"KDMV", 4, ImageFormat::Vmdk},
        {"QFI\xfb", 4, ImageFormat::Qcow},
    };
    for (const auto &m : kMagics)
        if (head.size() >= m.length && head.startsWith(QByteArray(m.magic, m.length)))
            return m.format;
    return ImageFormat::Raw;
}

} // namespace

ImageFormat detectImageFormat(const QString &path)
{
    if (isEwfImage(path))
        return ImageFormat::Ewf;
    if (isVhdiImage(path))
        return ImageFormat::Vhdi;
    if (isVmdkImage(path))
        return ImageFormat::Vmdk;
    if (isQcowImage(path))
        return ImageFormat::Qcow;
    return formatByLeadingBytes(path);
}

QString imageFormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Ewf:
        return QStringLiteral("E01");
    case ImageFormat::Vhdi:
        return QStringLiteral("VHD/VHDX");
    case ImageFormat::Vmdk:
        return QStringLiteral("VMDK");
    case ImageFormat::Qcow:
        return QStringLiteral("QCOW");
    case ImageFormat::Raw:
        break;
    }
    return QStringLiteral("raw");
}

DiskOpen openDiskImage(ImageFormat format, const QString &path)
{
    DiskOpen opened;
    switch (format) {
    case ImageFormat::Ewf:
        opened = openEwfImage(path);
        break;
    case ImageFormat::Vhdi:
        opened = openVhdiImage(path);
        break;
    case ImageFormat::Vmdk:
        opened = openVmdkImage(path);
        break;
    case ImageFormat::Qcow:
        opened = openQcowImage(path);
        break;
    case ImageFormat::Raw:
        opened.error = QStringLiteral("not a disk-image format");
        return opened;
    }
    opened.image = true;
    if (!opened.source)
        opened.error = imageFormatName(format) + QStringLiteral(" image: ") +
                       (opened.error.isEmpty() ? QStringLiteral("does not open") : opened.error);
    return opened;
}
