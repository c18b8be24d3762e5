#include "output/WalkerOutput.h"

#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "state/Recovery.h"

#include <QFile>

bool isPreviewImageExt(const QString &ext)
{
    static const QStringList images = {QStringLiteral("jpg"),  QStringLiteral("bmp"), QStringLiteral("gif"),
                                       QStringLiteral("jpeg"), QStringLiteral("ico"), QStringLiteral("tiff"),
                                       QStringLiteral("png")};
    return images.contains(ext);
}

bool isPreviewTextExt(const QString &ext)
{
    static const QStringList texts = {QStringLiteral("txt"), QStringLiteral("c"),   QStringLiteral("h"),
                                      QStringLiteral("cpp"), QStringLiteral("htm"), QStringLiteral("html")};
    return texts.contains(ext);
}

QString previewWorkingFile(Recovery &r, const QString &ext)
{
    if (isPreviewImageExt(ext))
        return r.platform.dataFolder() + QStringLiteral("/temp");
    if (isPreviewTextExt(ext))
        return r.platform.dataFolder() + QStringLiteral("/temp3");
    return {};
}

namespace {

// The record's other long names in the folder of `name` (hard links): a second index entry of
// the same record is written under the next of these names that is still free.
QStringList otherLinkNames(const ByteView &rec, const QString &name)
{
    AttributeSearch limits;
    limits.maxPosition = 1000;
    QStringList names;
    uint32_t parent = 0;
    bool haveParent = false;
    QList<FileNameInfo> infos;
    for (int pos = findAttributeFromFirst(rec, {attrFileName}, limits); pos >= 0;
         pos = findAttribute(rec, pos, {attrFileName}, limits)) {
        const ByteView value = rec.sub(size_t(residentValuePos(rec, pos)), rec.size());
        FileNameInfo info;
        info.parentRecord = value.u32(kFnParent);
        info.nameSpace = value.u8(kFnNamespace);
        info.name = readNtfsName(value, kFnName, value.u8(kFnNameLength));
        if (info.name == name && !haveParent) {
            parent = info.parentRecord;
            haveParent = true;
        }
        infos << info;
    }
    for (const FileNameInfo &info : infos)
        if (haveParent && info.nameSpace != kDosNamespace && info.parentRecord == parent && info.name != name &&
            !names.contains(info.name))
            names << info.name;
    return names;
}

QString freeLinkName(const ByteView &rec, const QString &destPath, const QString &name)
{
    if (!QFile::exists(destPath + safeComponentName(name)))
        return name;
    for (const QString &other : otherLinkNames(rec, name))
        if (!QFile::exists(destPath + safeComponentName(other)))
            return other;
    return name;
}

} // namespace

void walkerFileData(Recovery &r, const MftRecordImage &image, const QString &name, uint64_t partitionStart,
                    int sectorsPerCluster, const QString &destPath)
{
    const ByteView rec = image.view();
    const int data = findDataAttribute(rec);
    if (data < 0) {
        if (r.copyMode)
            ++r.failedFiles;
        return;
    }
    if (r.copyMode) {
        extractFileData(r, rec, image.sector, data, destPath, freeLinkName(rec, destPath, name), partitionStart,
                        sectorsPerCluster, ExtractProgress::Walker);
        return;
    }
    const QString target = previewWorkingFile(r, r.previewExt);
    if (target.isEmpty())
        return;
    QFile::remove(target);
    extractFileData(r, rec, image.sector, data, target, QString(), partitionStart, sectorsPerCluster,
                    ExtractProgress::None);
}

QString walkerCopyFolder(Recovery &r, const QString &destPath, const QString &name)
{
    if (name == QLatin1String("."))
        return destPath;
    const QString folder = destPath + safeComponentName(name);
    if (!makeOutputFolder(folder))
        r.ui.debugLog(QStringLiteral("cannot create folder %1").arg(folder));
    return folder + QLatin1Char('/');
}
