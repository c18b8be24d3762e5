#include "output/WalkerOutput.h"

#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "ntfs/DirectoryWalker.h"
#include "ntfs/StandardInformation.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "state/Recovery.h"
#include "tree/RecycleNames.h"

#include <QFile>
#include <QSet>
#include <memory>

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
                    int sectorsPerCluster, const QString &destPath, ExtractFor purpose)
{
    const ByteView rec = image.view();
    const int data = findDataAttribute(rec);
    if (data < 0) {
        if (purpose == ExtractFor::Copy)
            ++r.failedFiles;
        return;
    }
    if (purpose == ExtractFor::Copy) {
        extractFileData(r, rec, image.sector, data, destPath, freeLinkName(rec, destPath, name), partitionStart,
                        sectorsPerCluster, ExtractProgress::Walker, ExtractFor::Copy);
        return;
    }
    const QString target = previewWorkingFile(r, r.previewExt);
    if (target.isEmpty())
        return;
    QFile::remove(target);
    extractFileData(r, rec, image.sector, data, target, QString(), partitionStart, sectorsPerCluster,
                    ExtractProgress::None, ExtractFor::Preview);
}

QString walkerCopyFolder(Recovery &r, const QString &destPath, const QString &name)
{
    if (name == QLatin1String("."))
        return destPath;
    const QString folder = destPath + safeComponentName(name);
    bool created = false;
    if (!makeOutputFolder(folder, &created))
        r.ui.debugLog(QStringLiteral("cannot create folder %1").arg(folder));
    if (created)
        r.createdFolders.insert(folder);
    return folder + QLatin1Char('/');
}

void keepFolderTimes(Recovery &r, const QString &folderPath, uint32_t record)
{
    QString folder = folderPath;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    MftRecordImage image;
    if (r.createdFolders.contains(folder) && readMftRecord(r, record, image))
        keepSourceTimes(r, folder, standardInformationTimes(image.view()));
}

namespace {

// Folders a copy walk has entered since its start (depth 0). A damaged index can name a folder
// again (itself, an ancestor, a folder met elsewhere); each folder is walked once, so such a walk
// ends instead of repeating without bound.
struct WalkedFolders {
    QSet<uint32_t> records;
    bool firstVisit(uint32_t record, int depth)
    {
        if (depth == 0)
            records.clear();
        if (records.contains(record))
            return false;
        records.insert(record);
        return true;
    }
};

// Copy: files written under `destPath`, folders created there and walked whole.
class CopyVisitor : public WalkVisitor {
public:
    CopyVisitor(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, const QString &destPath,
                std::shared_ptr<WalkedFolders> walked, int64_t folderRecord = -1)
        : r_(r), partitionStart_(partitionStart), sectorsPerCluster_(sectorsPerCluster), destPath_(destPath),
          walked_(std::move(walked)), folderRecord_(folderRecord)
    {
    }
    // The folder's contents are written: its times now.
    ~CopyVisitor() override
    {
        if (folderRecord_ >= 0)
            keepFolderTimes(r_, destPath_, uint32_t(folderRecord_));
    }

    bool stopped() const override { return r_.copyCancelled; }
    bool firstVisit(uint32_t record, int depth) override { return walked_->firstVisit(record, depth); }
    QString nameOf(const FileNameInfo &fn, uint16_t flags) override
    {
        return walkedRecordName(r_, fn, flags, partitionStart_, sectorsPerCluster_);
    }

    void file(uint32_t, const QString &name, const MftRecordImage *image, uint32_t dataRecord) override
    {
        if (image)
            walkerFileData(r_, *image, name, partitionStart_, sectorsPerCluster_, destPath_, ExtractFor::Copy);
        else if (dataRecord)
            handleDataRecord(r_, partitionStart_, dataRecord, sectorsPerCluster_, destPath_, name);
    }

    std::unique_ptr<WalkVisitor> folder(uint32_t record, const QString &name, bool) override
    {
        return std::make_unique<CopyVisitor>(r_, partitionStart_, sectorsPerCluster_,
                                             walkerCopyFolder(r_, destPath_, name), walked_, record);
    }

    void child(uint32_t child, const QString &, int depth) override
    {
        ergodicRecord(r_, partitionStart_, sectorsPerCluster_, child, *this, depth);
    }

private:
    Recovery &r_;
    uint64_t partitionStart_;
    int sectorsPerCluster_;
    QString destPath_;
    std::shared_ptr<WalkedFolders> walked_;
    int64_t folderRecord_; // the record of the folder this visitor fills, -1 for none
};

// Preview: a file's data to the working file of its suffix; folders are not previewed.
class PreviewVisitor : public WalkVisitor {
public:
    PreviewVisitor(Recovery &r, uint64_t partitionStart, int sectorsPerCluster)
        : r_(r), partitionStart_(partitionStart), sectorsPerCluster_(sectorsPerCluster)
    {
    }

    QString nameOf(const FileNameInfo &fn, uint16_t flags) override
    {
        return walkedRecordName(r_, fn, flags, partitionStart_, sectorsPerCluster_);
    }

    void file(uint32_t, const QString &name, const MftRecordImage *image, uint32_t) override
    {
        if (image)
            walkerFileData(r_, *image, name, partitionStart_, sectorsPerCluster_, QString(), ExtractFor::Preview);
    }

    std::unique_ptr<WalkVisitor> folder(uint32_t, const QString &, bool) override { return nullptr; }
    void child(uint32_t, const QString &, int) override {}

private:
    Recovery &r_;
    uint64_t partitionStart_;
    int sectorsPerCluster_;
};

} // namespace

void copyRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster, const QString &destPath,
                int depth)
{
    CopyVisitor visitor(r, partitionStart, sectorsPerCluster, destPath, std::make_shared<WalkedFolders>());
    ergodicRecord(r, partitionStart, sectorsPerCluster, record, visitor, depth);
}

void previewRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster)
{
    PreviewVisitor visitor(r, partitionStart, sectorsPerCluster);
    ergodicRecord(r, partitionStart, sectorsPerCluster, record, visitor, 0);
}
