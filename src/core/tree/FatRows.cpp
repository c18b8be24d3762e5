#include "tree/FatRows.h"

#include "deleted/DeletedRows.h"
#include "session/RawReader.h"
#include "fat/FatVolume.h"
#include "ntfs/FileTimeText.h"
#include "source/FatSource.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"

#include <QHash>
#include "tree/NodeModel.h"

Q_DECLARE_METATYPE(FatEntry)

const QString kFatOverwrittenMark = QStringLiteral("覆");
const QString kFatMaybeOverwrittenMark = QStringLiteral("可能已覆盖");
const QString kFatGuessedMark = QStringLiteral("位置推测");

namespace {

constexpr int kEntryRole = Qt::UserRole + 21;
constexpr int kMaxDepth = 64;
constexpr int kEventsEveryFolders = 16;
const QString kRebuilt = QStringLiteral("数据重建完毕，请勾选要恢复的数据");

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString dateText(const FatStamp &s)
{
    if (!s.valid())
        return {};
    return QStringLiteral("%1年%2月%3日").arg(s.year).arg(s.month).arg(s.day);
}

int64_t shownSecondsOfFat(const FatStamp &s)
{
    return s.valid() ? shownSecondsOfCivil({s.year, s.month, s.day, s.hour, s.minute, s.second}) : kNoShownTime;
}

QString stampText(const FatStamp &s)
{
    if (!s.valid())
        return {};
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(s.year)
        .arg(twoDigits(s.month), twoDigits(s.day), twoDigits(s.hour), twoDigits(s.minute), twoDigits(s.second));
}

// Marks the row of live file `e` when its clusters lie (partly) in areas of an image never read
// from the failing disk.
void markIfDataUnread(Recovery &r, Node row, const FatEntry &e)
{
    if (!openDiskPartlyRescued(r))
        return;
    const std::shared_ptr<const FatVolume> volume = fatVolumeOf(row);
    if (!volume)
        return;
    for (const DiskExtent &extent : volume->data(e).extents)
        if (!diskBytesRescued(r, extent.offset, extent.length)) {
            markUnreadData(r, row);
            return;
        }
}

// A row for `e` under `parent`: folders "N" until listed (deleted folders come listed).
Node appendEntryRow(Recovery &r, Node parent, const FatEntry &e, const QString &folderMark)
{
    RowTexts texts;
    texts.created = dateText(e.created);
    texts.lastAccess = stampText(e.accessed.valid() ? e.accessed : e.modified);
    texts.modified = shownSecondsOfFat(e.modified);
    Node row;
    if (e.directory) {
        row = appendFolderRow(r, parent, e.name, e.firstCluster, folderMark, texts);
    } else {
        texts.setSize(e.size);
        row = appendFileRow(r, parent, e.name, e.firstCluster, texts);
    }
    setFatEntry(row, e);
    if (!e.directory && !e.deleted)
        markIfDataUnread(r, row, e);
    return row;
}

void appendListing(Recovery &r, Node parent, const FatListing &listing)
{
    for (const FatEntry &e : listing.entries)
        if (!e.deleted)
            appendEntryRow(r, parent, e, QStringLiteral("N"));
    if (listing.unreadableBytes || listing.chainError != ChainError::None || listing.badSets)
        r.ui.debugLog(QStringLiteral("folder %1: damaged at disk byte %2 (%3 bytes unreadable, %4 bad entry sets)")
                          .arg(parent->text())
                          .arg(listing.errorOffset)
                          .arg(listing.unreadableBytes)
                          .arg(listing.badSets));
}

// The deleted entries of the whole volume, placed under "删除过的文件" at their old paths.
class DeletedPlacer {
public:
    DeletedPlacer(Recovery &r, const FatVolume &volume, Node root) : r_(r), volume_(volume), root_(root) {}

    void walk(const FatEntry &dir, Node deletedParent, const QStringList &path, int depth)
    {
        folderClusters_.insert(path.join(QLatin1Char('/')), dir.firstCluster);
        // Each folder cluster is walked once: a damaged or reused entry naming a folder met
        // before (an ancestor among them) adds no second copy and cannot make the walk endless.
        // (A deleted folder whose cluster a live one took is left to the live one.)
        if (depth > kMaxDepth || visited_.contains(dir.firstCluster))
            return;
        if (!dir.deleted || !volume_.ownedByLive(dir.firstCluster))
            visited_.insert(dir.firstCluster);
        if (++folders_ % kEventsEveryFolders == 0)
            r_.ui.processEvents();
        const FatListing listing = volume_.list(dir, true);
        if (listing.overwritten && deletedParent)
            mark(deletedParent, FatDataState::Overwritten);
        else if (listing.maybeOverwritten && deletedParent)
            mark(deletedParent, FatDataState::MaybeOverwritten);
        else if (listing.guessed && deletedParent)
            mark(deletedParent, FatDataState::Guessed);
        for (const FatEntry &e : listing.entries) {
            const QStringList childPath = path + QStringList{e.name};
            if (e.deleted) {
                Node holder = deletedParent ? deletedParent : holderFor(path);
                Node row = appendEntryRow(r_, holder, e, QStringLiteral("Y"));
                if (e.directory)
                    walk(e, row, childPath, depth + 1);
                else
                    markIfLost(row, e);
            } else if (e.directory) {
                walk(e, nullptr, childPath, depth + 1);
            }
        }
    }

private:
    // The folder row at `path` below the deleted root, made on first use.
    Node holderFor(const QStringList &path)
    {
        Node item = root_;
        QString key;
        for (const QString &name : path) {
            key += QLatin1Char('/') + name;
            Node &found = holders_[key];
            if (!found)
                found = appendFolderRow(r_, item, name, folderClusters_.value(key.mid(1)), QStringLiteral("Y"));
            item = found;
        }
        return item;
    }

    void markIfLost(Node row, const FatEntry &e)
    {
        const FatData data = volume_.data(e);
        if (data.state != FatDataState::Complete)
            mark(row, data.state);
    }

    void mark(Node row, FatDataState state)
    {
        if (state == FatDataState::MaybeOverwritten) {
            setCellText(r_, row, colRead, kFatMaybeOverwrittenMark);
            row->setToolTip(QStringLiteral("簇仍标记为已用，但没有现存文件占用：数据可能已被覆盖，请自行判断"));
            return;
        }
        if (state == FatDataState::Guessed) {
            setCellText(r_, row, colRead, kFatGuessedMark);
            row->setToolTip(QStringLiteral("簇链已被清除：数据取自首簇之后的空闲簇，是推测，请自行判断"));
            return;
        }
        setCellText(r_, row, colRead, kFatOverwrittenMark);
        row->setToolTip(state == FatDataState::Overwritten ? QStringLiteral("数据已被覆盖")
                                                           : QStringLiteral("数据不完整"));
    }

    Recovery &r_;
    const FatVolume &volume_;
    Node root_;
    QHash<QString, Node> holders_;
    QHash<QString, uint32_t> folderClusters_; // path of a folder walked → its first cluster
    QSet<uint32_t> visited_;
    int folders_ = 0;
};

void scanDeletedEntries(Recovery &r, Node volumeRow, const FatVolume &volume, uint64_t startSector,
                        const QString &kind)
{
    Node root = appendDeletedTopRow(r, QString::fromUtf8(kDeletedFilesRow), startSector, startSector,
                                              int(volume.layout().clusterBytes / 512));
    setCellText(r, root, colFileSystem, kind);
    setSourceOf(root, sourceOf(volumeRow));
    DeletedPlacer placer(r, volume, root);
    placer.walk(volume.root(), nullptr, {}, 0);
}

} // namespace

bool isFatItem(Node item)
{
    return isSourceKind(item, SourceKind::Fat);
}

std::shared_ptr<const FatVolume> fatVolumeOf(Node item)
{
    const SourceRef source = sourceOf(item);
    const auto *fat = dynamic_cast<const FatSource *>(source.get());
    return fat ? fat->volume() : nullptr;
}

bool fatEntryOf(Node item, FatEntry &entry)
{
    const QVariant v = item ? item->data(kEntryRole) : QVariant();
    if (!v.isValid())
        return false;
    entry = v.value<FatEntry>();
    return true;
}

void setFatEntry(Node item, const FatEntry &entry)
{
    item->setData(QVariant::fromValue(entry), kEntryRole);
}

bool reopenFatVolume(Recovery &r, Node top, uint64_t volumeOffset)
{
    const FatOpenResult opened = FatVolume::open(diskRead(r), volumeOffset, readableDeviceEnd(r));
    if (opened.volume)
        setSourceOf(top, std::make_shared<FatSource>(opened.volume));
    return opened.volume != nullptr;
}

bool scanFatVolume(Recovery &r, Node volumeRow, uint64_t startSector)
{
    const FatOpenResult opened = FatVolume::open(diskRead(r), startSector * 512, readableDeviceEnd(r));
    if (!opened.volume)
        return false;
    const FatVolume &volume = *opened.volume;
    const QString kind = fatKindName(volume.layout().kind);
    r.ui.setStatusText(QStringLiteral("是%1分区,执行快速扫描").arg(kind));
    if (volume.layout().fromBackup)
        r.ui.debugLog(QStringLiteral("%1: boot sector unusable, read from its backup").arg(kind));
    setCellText(r, volumeRow, colFileSystem, kind);
    setCellText(r, volumeRow, colClusterSize, QString::number(volume.layout().clusterBytes / 512));
    setSourceOf(volumeRow, std::make_shared<FatSource>(opened.volume));
    appendListing(r, volumeRow, volume.list(volume.root(), false));
    if (r.recoverDeleted)
        scanDeletedEntries(r, volumeRow, volume, startSector, kind);
    r.ui.setStatusText(kRebuilt);
    return true;
}

void expandFatFolder(Recovery &r, Node item)
{
    FatEntry entry;
    const std::shared_ptr<const FatVolume> volume = fatVolumeOf(item);
    if (!volume || !fatEntryOf(item, entry) || !entry.directory || entry.deleted)
        return;
    setCellText(r, item, colRead, QStringLiteral("Y"));
    appendListing(r, item, volume->list(entry, false));
}
