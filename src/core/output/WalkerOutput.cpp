#include "output/WalkerOutput.h"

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
        extractFileData(r, rec, image.sector, data, destPath, name, partitionStart, sectorsPerCluster,
                        ExtractProgress::Walker);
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
