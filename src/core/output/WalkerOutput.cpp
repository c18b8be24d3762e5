#include "output/WalkerOutput.h"

#include "ntfs/Attribute.h"
#include "ntfs/FileName.h"
#include "ntfs/MftRecord.h"
#include "ntfs/DirectoryWalker.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/ReparsePoint.h"
#include "ntfs/StandardInformation.h"
#include "output/CopyReport.h"
#include "output/Extraction.h"
#include "output/OutputFile.h"
#include "session/RawReader.h"
#include "state/MftRecordReads.h"
#include "state/Recovery.h"
#include "state/RecoveryVolume.h"
#include "tree/RecycleNames.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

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

// The record's $FILE_NAMEs, in record order.
QList<FileNameInfo> recordFileNames(const ByteView &rec)
{
    AttributeSearch limits;
    limits.maxPosition = 1000;
    QList<FileNameInfo> infos;
    for (int pos = findAttributeFromFirst(rec, {attrFileName}, limits); pos >= 0;
         pos = findAttribute(rec, pos, {attrFileName}, limits)) {
        const ByteView value = rec.sub(size_t(residentValuePos(rec, pos)), rec.size());
        FileNameInfo info;
        info.parentRecord = value.u32(kFnParent);
        info.nameSpace = value.u8(kFnNamespace);
        info.name = readNtfsName(value, kFnName, value.u8(kFnNameLength));
        infos << info;
    }
    return infos;
}

// The record's other long names in the folder of `name` (hard links): a second index entry of
// the same record is written under the next of these names that is still free.
QStringList otherLinkNames(const ByteView &rec, const QString &name)
{
    QStringList names;
    uint32_t parent = 0;
    bool haveParent = false;
    const QList<FileNameInfo> infos = recordFileNames(rec);
    for (const FileNameInfo &info : infos)
        if (info.name == name && !haveParent) {
            parent = info.parentRecord;
            haveParent = true;
        }
    for (const FileNameInfo &info : infos)
        if (haveParent && info.nameSpace != kDosNamespace && info.parentRecord == parent && info.name != name &&
            !names.contains(info.name))
            names << info.name;
    return names;
}

// The name a file with hard links has in the folder whose index named it `entryName`: that
// entry's name when it is one of the record's long names (the record has several), else `name`.
QString nameInFolder(const ByteView &rec, const QString &name, const QString &entryName)
{
    if (entryName.isEmpty() || entryName == name)
        return name;
    int longNames = 0;
    bool named = false;
    for (const FileNameInfo &info : recordFileNames(rec))
        if (info.nameSpace != kDosNamespace) {
            ++longNames;
            named = named || info.name == entryName;
        }
    return longNames > 1 && named ? entryName : name;
}

QString freeLinkName(const ByteView &rec, const QString &destPath, const QString &name)
{
    if (!outputExists(destPath + safeComponentName(name)))
        return name;
    for (const QString &other : otherLinkNames(rec, name))
        if (!outputExists(destPath + safeComponentName(other)))
            return other;
    return name;
}

constexpr uint32_t kReparsePointType = 0xC0;
constexpr uint32_t kSystemFileFlag = 0x04;

// The resident value of the first attribute of `type`; empty when there is none or it is not resident.
ByteView residentValue(const ByteView &rec, uint32_t type)
{
    const int pos = findWithCursor(rec, {type}, cursor::kFirstTen);
    if (pos < 0 || isNonResident(rec, pos))
        return {};
    return rec.sub(size_t(residentValuePos(rec, pos)), residentValueLength(rec, pos));
}

// The link target of an Interix link: a system file whose resident data starts "IntxLNK\1".
QString interixTarget(const ByteView &rec)
{
    const ByteView info = residentValue(rec, attrStandardInformation);
    if (!(info.u32(0x20) & kSystemFileFlag))
        return {};
    return interixLinkTarget(residentValue(rec, attrData));
}

// Writes a link as a symbolic link to its stored target (never followed); a reparse point whose
// contents live elsewhere (deduplication, cloud, overlay) is counted failed with the reason,
// never written as an empty file. False when the record is neither.
bool copyReparsePoint(Recovery &r, const MftRecordImage &image, const QString &name, const QString &destPath)
{
    const ByteView rec = image.view();
    const uint64_t diskOffset = image.sector * 512;
    const ByteView value = residentValue(rec, kReparsePointType);
    QString target;
    if (value.size() > 0) {
        const ReparsePoint point = decodeReparsePoint(value);
        if (!point.isLink()) {
            noteCopyFailure(r, diskPathOf(r, destPath, name),
                            QStringLiteral("not recovered: %1, its contents are not on this volume").arg(reparseKindName(point)),
                            int64_t(diskOffset));
            return true;
        }
        target = linuxLinkTarget(point);
    } else {
        target = interixTarget(rec);
        if (target.isEmpty())
            return false;
    }
    const QString path = copyOutputPath(r, destPath, name);
    const int error = makeOutputLink(target, path);
    if (error == 0) {
        r.copy.copiedPaths.insert(path);
        ++r.copy.copiedFiles;
    } else {
        noteNotCreated(r, path, diskPathOf(r, destPath, name), error);
    }
    return true;
}

} // namespace

void walkerFileData(Recovery &r, const MftRecordImage &image, const QString &name, uint64_t partitionStart,
                    int sectorsPerCluster, const QString &destPath, ExtractFor purpose)
{
    const ByteView rec = image.view();
    if (purpose == ExtractFor::Copy && copyReparsePoint(r, image, name, destPath))
        return;
    const int data = findDataAttribute(rec);
    if (data < 0) {
        if (purpose == ExtractFor::Copy)
            noteCopyFailure(r, diskPathOf(r, destPath, name), QStringLiteral("no $DATA in its MFT record"),
                            int64_t(image.sector * 512));
        return;
    }
    if (purpose == ExtractFor::Copy) {
        extractFileData(r, rec, image.sector, data, destPath, freeLinkName(rec, destPath, name), partitionStart,
                        sectorsPerCluster, ExtractProgress::Walker, ExtractFor::Copy);
        return;
    }
    const QString target = r.previewTarget.isEmpty() ? previewWorkingFile(r, r.previewExt) : r.previewTarget;
    if (target.isEmpty())
        return;
    QFile::remove(target);
    extractFileData(r, rec, image.sector, data, target, QString(), partitionStart, sectorsPerCluster,
                    ExtractProgress::None, ExtractFor::Preview);
}

namespace {

// The name of a listed file in the folder whose index named it `entryName` (hard links).
QString listedNameInFolder(const RecordAttributes &attrs, const QString &name, const QString &entryName)
{
    const FileNameInfo fn = fileNameOf(attrs, entryName);
    return entryName.isEmpty() || !fn.found || fn.name != entryName ? name : entryName;
}

// walkerFileData for a file whose attributes an attribute list spreads over several records.
void listedFileData(Recovery &r, const RecordAttributes &attrs, const QString &name, uint64_t partitionStart,
                    int sectorsPerCluster, const QString &destPath, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy) {
        extractListedFileData(r, attrs, destPath, name, partitionStart, sectorsPerCluster, ExtractProgress::Walker,
                              ExtractFor::Copy);
        return;
    }
    const QString target = r.previewTarget.isEmpty() ? previewWorkingFile(r, r.previewExt) : r.previewTarget;
    if (target.isEmpty())
        return;
    QFile::remove(target);
    extractListedFileData(r, attrs, target, QString(), partitionStart, sectorsPerCluster, ExtractProgress::None,
                          ExtractFor::Preview);
}

} // namespace

QString walkerCopyFolder(Recovery &r, const QString &destPath, const QString &name)
{
    if (name == QLatin1String("."))
        return destPath;
    // Something other than a folder (a file, a link) already holding the name is left alone: the
    // folder gets "name (k)", so nothing is ever written through a link.
    const QString first = copyFolderPath(r, destPath, name);
    QString folder = first;
    bool created = false;
    for (int k = 2; !makeOutputFolder(folder, &created); ++k) {
        if (k > 100) {
            r.ui.debugLog(QStringLiteral("cannot create folder %1").arg(first));
            break;
        }
        folder = numberedPath(first, k);
    }
    if (created)
        r.copy.createdFolders.insert(folder);
    noteCopyFolder(r, destPath, name, folder);
    return folder + QLatin1Char('/');
}

void keepFolderTimes(Recovery &r, const QString &folderPath, uint32_t record)
{
    QString folder = folderPath;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    MftRecordImage image;
    if (r.copy.createdFolders.contains(folder) && readMftRecord(r, record, image))
        keepSourceTimes(r, folder, standardInformationTimes(image.view()));
}

namespace {

// Whether record `record`, named `entryName` by a folder copied to `destPath` (empty when no
// folder named it: a ticked record), can be read; one that cannot is counted as a failure with
// its disk byte offset (a ticked folder's content is not complete without it).
bool readableRecord(Recovery &r, uint32_t record, const QString &destPath, const QString &entryName)
{
    MftRecordImage image;
    if (readMftRecord(r, record, image))
        return true;
    uint64_t sector = 0;
    const bool located = mftRecordSector(r, record, sector);
    uint8_t raw[kMftRecordSize];
    const bool read = located && readDiskBytes(r, sector * 512, raw, sizeof raw);
    const QString name = entryName.isEmpty() ? QStringLiteral("(MFT record %1)").arg(record) : entryName;
    noteCopyFailure(r, diskPathOf(r, destPath, name),
                    !located ? QStringLiteral("MFT record %1 lies outside the $MFT").arg(record)
                    : read   ? QStringLiteral("MFT record %1 is damaged").arg(record)
                             : QStringLiteral("MFT record %1 cannot be read").arg(record),
                    located ? int64_t(sector * 512) : -1);
    return false;
}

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
    CopyVisitor(Recovery &r, const Volume &volume, const QString &destPath, std::shared_ptr<WalkedFolders> walked,
                int64_t folderRecord = -1)
        : r_(r), volume_(volume), partitionStart_(volume.partitionStart), sectorsPerCluster_(int(volume.sectorsPerCluster())),
          destPath_(destPath), walked_(std::move(walked)), folderRecord_(folderRecord)
    {
    }
    // The folder's contents are written: its times now.
    ~CopyVisitor() override
    {
        if (folderRecord_ >= 0)
            keepFolderTimes(r_, destPath_, uint32_t(folderRecord_));
    }

    bool stopped() const override { return r_.copy.copyCancelled; }
    bool firstVisit(uint32_t record, int depth) override { return walked_->firstVisit(record, depth); }
    QString nameOf(const FileNameInfo &fn, uint16_t flags) override
    {
        return walkedRecordName(r_, fn, flags, partitionStart_, sectorsPerCluster_);
    }

    void file(uint32_t, const QString &name, const MftRecordImage &image, const RecordAttributes *listed) override
    {
        if (listed)
            listedFileData(r_, *listed, listedNameInFolder(*listed, name, entryName_), partitionStart_,
                           sectorsPerCluster_, destPath_, ExtractFor::Copy);
        else
            walkerFileData(r_, image, nameInFolder(image.view(), name, entryName_), partitionStart_,
                           sectorsPerCluster_, destPath_, ExtractFor::Copy);
    }

    std::unique_ptr<WalkVisitor> folder(uint32_t record, const QString &name, bool) override
    {
        // A junction or a linked folder is written as a link, never walked.
        MftRecordImage image;
        const bool read = readMftRecord(r_, record, image);
        if (read && copyReparsePoint(r_, image, name, destPath_))
            return nullptr;
        const QString folder = walkerCopyFolder(r_, destPath_, name);
        if (read && folder != destPath_)
            copyNamedStreams(r_, image.view(), image.sector, destPath_, QFileInfo(folder.chopped(1)).fileName(), name,
                             partitionStart_, sectorsPerCluster_);
        return std::make_unique<CopyVisitor>(r_, volume_, folder, walked_, record);
    }

    void child(uint32_t child, const QString &entryName, int depth) override
    {
        if (stopped() || !readableRecord(r_, child, destPath_, entryName))
            return;
        entryName_ = entryName;
        ergodicRecord(volume_, child, *this, depth);
        entryName_.clear();
    }

    void indexUnreadable(uint32_t folder, const std::vector<uint64_t> &blockOffsets, int foundInMft) override
    {
        noteUnreadableIndexBlocks(r_, folder, blockOffsets, foundInMft);
    }

private:
    Recovery &r_;
    const Volume &volume_;
    uint64_t partitionStart_;
    int sectorsPerCluster_;
    QString destPath_;
    std::shared_ptr<WalkedFolders> walked_;
    int64_t folderRecord_; // the record of the folder this visitor fills, -1 for none
    QString entryName_;    // the index entry naming the child being walked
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

    void file(uint32_t, const QString &name, const MftRecordImage &image, const RecordAttributes *listed) override
    {
        if (listed)
            listedFileData(r_, *listed, name, partitionStart_, sectorsPerCluster_, QString(), ExtractFor::Preview);
        else
            walkerFileData(r_, image, name, partitionStart_, sectorsPerCluster_, QString(), ExtractFor::Preview);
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
    if (!readableRecord(r, record, destPath, QString()))
        return;
    const MftReadAhead readAhead(r);
    const RecoveryVolume volume(r, partitionStart, sectorsPerCluster);
    CopyVisitor visitor(r, volume, destPath, std::make_shared<WalkedFolders>());
    ergodicRecord(volume, record, visitor, depth);
}

void previewRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster)
{
    const MftReadAhead readAhead(r);
    const RecoveryVolume volume(r, partitionStart, sectorsPerCluster);
    PreviewVisitor visitor(r, partitionStart, sectorsPerCluster);
    ergodicRecord(volume, record, visitor, 0);
}
