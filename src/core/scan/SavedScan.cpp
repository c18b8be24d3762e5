#include "scan/SavedScan.h"

#include "source/NtfsSource.h"

#include "carve/CarveRows.h"
#include "fat/FatVolume.h"
#include "ntfs/MftRecord.h"
#include "output/OutputFile.h"
#include "session/RawReader.h"
#include "state/Recovery.h"
#include "tree/FatRows.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "vss/ShadowSelect.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char kMagic[] = "VELMOSCAN"; // with its NUL: 10 bytes
constexpr size_t kMagicBytes = sizeof(kMagic);
constexpr int kHashBytes = 32;
constexpr uint64_t kIdentityBytes = 64 * 512; // the first sectors that identify the disk
constexpr qint64 kLargestScanFile = qint64(8) << 30;

enum RowFlag : uint8_t { kCheckable = 1, kTristate = 2, kAutoTristate = 4, kHasCheck = 8 };
enum IconKind : uint8_t { kNoIcon = 0, kDriveIcon = 1, kFolderIcon = 2, kFileIcon = 3 };
enum Payload : uint8_t { kNoPayload = 0, kFatEntryPayload = 1, kCarvedPayload = 2, kFatVolumePayload = 3 };

// ---- writing ----

class ScanWriter {
public:
    void u8(uint8_t v) { bytes_.append(char(v)); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void text(const QString &s)
    {
        u32(uint32_t(s.size()));
        for (QChar c : s)
            u16(c.unicode());
    }
    void raw(const QByteArray &b) { bytes_.append(b); }
    QByteArray &bytes() { return bytes_; }

private:
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes_.append(char((v >> (8 * i)) & 0xff));
    }
    QByteArray bytes_;
};

// ---- reading: every read checked against what is left ----

class ScanReader {
public:
    explicit ScanReader(const QByteArray &bytes, qsizetype end) : view_(bytes.constData(), size_t(end)) {}
    bool ok() const { return ok_; }
    size_t left() const { return view_.size() - pos_; }
    uint8_t u8() { return uint8_t(take(1)); }
    uint16_t u16() { return uint16_t(take(2)); }
    uint32_t u32() { return uint32_t(take(4)); }
    uint64_t u64() { return take(8); }
    QString text()
    {
        const uint32_t length = u32();
        if (!ok_ || uint64_t(length) * 2 > left())
            return fail(), QString();
        QString s(int(length), Qt::Uninitialized);
        for (uint32_t i = 0; i < length; ++i)
            s[int(i)] = QChar(u16());
        return s;
    }
    QByteArray raw(size_t n)
    {
        if (!ok_ || n > left())
            return fail(), QByteArray();
        QByteArray b(reinterpret_cast<const char *>(view_.data()) + pos_, int(n));
        pos_ += n;
        return b;
    }
    // A count of items each at least `itemBytes` long: more than the rest of the file holds fails.
    uint32_t count(size_t itemBytes)
    {
        const uint32_t n = u32();
        if (ok_ && uint64_t(n) * itemBytes > left())
            fail();
        return ok_ ? n : 0;
    }
    void fail() { ok_ = false; }

private:
    uint64_t take(size_t n)
    {
        if (!ok_ || !view_.has(pos_, n))
            return fail(), 0;
        const uint64_t v = view_.uintN(pos_, n);
        pos_ += n;
        return v;
    }
    ByteView view_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// ---- the disk the scan belongs to ----

struct DiskIdentity {
    uint64_t bytes = 0;
    QByteArray hash; // SHA-256 of the first sectors
    bool operator==(const DiskIdentity &o) const { return bytes == o.bytes && hash == o.hash; }
};

DiskIdentity identityOfOpenDisk(Recovery &r)
{
    DiskIdentity id;
    id.bytes = readableDeviceEnd(r);
    QByteArray first(int(std::min(kIdentityBytes, id.bytes)), '\0');
    readDiskBytes(r, 0, first.data(), size_t(first.size()));
    id.hash = QCryptographicHash::hash(first, QCryptographicHash::Sha256);
    return id;
}

// ---- FAT entries and carved files ----

void writeStamp(ScanWriter &w, const FatStamp &s)
{
    for (int v : {s.year, s.month, s.day, s.hour, s.minute, s.second})
        w.u16(uint16_t(v));
}

FatStamp readStamp(ScanReader &in)
{
    FatStamp s;
    for (int *v : {&s.year, &s.month, &s.day, &s.hour, &s.minute, &s.second})
        *v = in.u16();
    return s;
}

void writeFatEntry(ScanWriter &w, const FatEntry &e)
{
    w.text(e.name);
    w.u8(uint8_t((e.directory ? 1 : 0) | (e.deleted ? 2 : 0) | (e.longName ? 4 : 0) | (e.contiguous ? 8 : 0) |
                 (e.startLost ? 16 : 0)));
    w.u8(e.attributes);
    w.u32(e.firstCluster);
    w.u64(e.size);
    w.u64(e.validSize);
    writeStamp(w, e.created);
    writeStamp(w, e.modified);
    writeStamp(w, e.accessed);
    w.u64(e.entryOffset);
}

FatEntry readFatEntry(ScanReader &in)
{
    FatEntry e;
    e.name = in.text();
    const uint8_t bits = in.u8();
    e.directory = bits & 1;
    e.deleted = bits & 2;
    e.longName = bits & 4;
    e.contiguous = bits & 8;
    e.startLost = bits & 16;
    e.attributes = in.u8();
    e.firstCluster = in.u32();
    e.size = in.u64();
    e.validSize = in.u64();
    e.created = readStamp(in);
    e.modified = readStamp(in);
    e.accessed = readStamp(in);
    e.entryOffset = in.u64();
    return e;
}

void writeCarvedFile(ScanWriter &w, const CarvedFile &f)
{
    w.u64(f.firstSector);
    w.u8(f.complete ? 1 : 0);
    w.u32(uint32_t(f.extents.size()));
    for (const ByteRange &e : f.extents) {
        w.u64(e.offset);
        w.u64(e.length);
    }
}

CarvedFile readCarvedFile(ScanReader &in)
{
    CarvedFile f;
    f.firstSector = in.u64();
    f.complete = in.u8() != 0;
    const uint32_t n = in.count(16);
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        ByteRange e;
        e.offset = in.u64();
        e.length = in.u64();
        f.extents.push_back(e);
        f.size += e.length;
    }
    return f;
}

// ---- $MFT runs ----

void writeRuns(ScanWriter &w, const QList<MftRun> &runs)
{
    w.u32(uint32_t(runs.size()));
    for (const MftRun &run : runs) {
        w.u64(run.startSector);
        w.u32(uint32_t(run.recordCount));
    }
}

QList<MftRun> readRuns(ScanReader &in)
{
    QList<MftRun> runs;
    const uint32_t n = in.count(12);
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        MftRun run;
        run.startSector = in.u64();
        run.recordCount = int32_t(in.u32());
        runs.append(run);
    }
    return runs;
}

// ---- names of deleted recycle-bin files: their "$I" records found by the deleted scan ----

constexpr uint32_t kMostRecords = 1u << 26;

void writeRecycleInfo(const Recovery &r, ScanWriter &w)
{
    std::vector<int32_t> records;
    for (const int32_t record : r.recycleInfoRecords)
        if (record > 0 && record < r.mftRecords.size())
            records.push_back(record);
    w.u32(uint32_t(records.size()));
    for (const int32_t record : records) {
        w.u32(uint32_t(record));
        w.text(r.mftRecords.name(record));
    }
}

void readRecycleInfo(Recovery &r, ScanReader &in)
{
    r.recycleInfoRecords.clear();
    r.mftRecords.clear();
    const uint32_t n = in.count(8);
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        const uint32_t record = in.u32();
        const QString name = in.text();
        if (record == 0 || record >= kMostRecords) {
            in.fail();
            return;
        }
        if (int(record) >= r.mftRecords.size())
            r.mftRecords.resize(int(record) + 1);
        r.mftRecords.setName(int(record), name);
        r.recycleInfoRecords.append(int32_t(record));
    }
}

// ---- rows ----

IconKind iconKindOf(Node item)
{
    if (item->icon().isNull())
        return kNoIcon;
    if (!item->parent())
        return kDriveIcon;
    return item->isCheckable() && !item->isUserTristate() && !item->isAutoTristate() ? kFileIcon : kFolderIcon;
}

QIcon iconOf(Recovery &r, IconKind kind, const QString &name)
{
    switch (kind) {
    case kDriveIcon:
        return r.ui.driveIcon();
    case kFolderIcon:
        return r.ui.folderIcon();
    case kFileIcon:
        return r.ui.fileTypeIcon(name);
    default:
        return {};
    }
}

// Columns a row holds in the file: files of a Velmo with fewer columns leave the later ones empty.
constexpr int kOldestColumns = 10;

void writeRow(Recovery &r, ScanWriter &w, Node item)
{
    w.text(item->text());
    const bool hasCheck = item->data(Qt::CheckStateRole).isValid();
    w.u8(uint8_t((item->isCheckable() ? kCheckable : 0) | (item->isUserTristate() ? kTristate : 0) |
                 (item->isAutoTristate() ? kAutoTristate : 0) | (hasCheck ? kHasCheck : 0)));
    w.u8(uint8_t(item->checkState()));
    w.u8(iconKindOf(item));
    w.u64(uint64_t(item->modified()));
    const std::optional<uint64_t> bytes = item->sizeBytes();
    w.u8(bytes ? 1 : 0);
    w.u64(bytes.value_or(0));
    for (int c = 1; c < kTreeColumns; ++c)
        w.text(cellText(r, item, c));
    for (int c = 0; c < kTreeColumns; ++c)
        w.text(c == 0 ? item->toolTip() : item->model()->cellData(item->id(), c, Qt::ToolTipRole).toString());
    FatEntry entry;
    CarvedFile carved;
    std::shared_ptr<const FatVolume> fat;
    if (fatEntryOf(item, entry)) {
        w.u8(kFatEntryPayload);
        writeFatEntry(w, entry);
    } else if (carvedFileOf(item, carved)) {
        w.u8(kCarvedPayload);
        writeCarvedFile(w, carved);
    } else if (!item->parent() && (fat = fatVolumeOf(item))) {
        w.u8(kFatVolumePayload);
        w.u64(fat->layout().volumeOffset);
    } else {
        w.u8(kNoPayload);
    }
    w.u32(uint32_t(item->rowCount()));
}

// The rows depth first, each followed by its children (no recursion: a tree of any depth).
void writeTree(Recovery &r, ScanWriter &w)
{
    Node root = r.model->invisibleRootItem();
    w.u32(kTreeColumns);
    w.u32(uint32_t(root->rowCount()));
    std::vector<std::pair<Node, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto &[parent, next] = stack.back();
        if (next >= parent->rowCount()) {
            stack.pop_back();
            continue;
        }
        Node child = parent->child(next++, colName);
        writeRow(r, w, child);
        stack.push_back({child, 0});
    }
}

struct LoadedRows {
    int fatVolumesLost = 0;
};

// Reads one row under `parent`; returns its handle and how many children follow.
Node readRow(Recovery &r, ScanReader &in, int columns, Node parent, uint32_t &children, LoadedRows &loaded)
{
    NodeRow row;
    row.name = in.text();
    const uint8_t flags = in.u8();
    row.checkable = flags & kCheckable;
    row.tristate = flags & kTristate;
    row.autoTristate = flags & kAutoTristate;
    row.hasCheck = flags & kHasCheck;
    const uint8_t check = in.u8();
    row.check = check <= Qt::Checked ? Qt::CheckState(check) : Qt::Unchecked;
    row.icon = iconOf(r, IconKind(in.u8()), row.name);
    row.modified = qint64(in.u64());
    const bool hasBytes = in.u8() != 0;
    const uint64_t bytes = in.u64();
    if (hasBytes)
        row.sizeBytes = bytes;
    for (int c = 1; c < columns; ++c)
        row.texts[c] = in.text();
    QString tips[kTreeColumns];
    for (int c = 0; c < columns; ++c)
        tips[c] = in.text();
    if (!in.ok())
        return nullptr;
    Node item = r.model->appendRow(parent, row);
    for (int c = 0; c < kTreeColumns; ++c)
        if (!tips[c].isEmpty())
            r.model->setCellData(item.id(), c, tips[c], Qt::ToolTipRole);
    switch (in.u8()) {
    case kNoPayload:
        break;
    case kFatEntryPayload:
        setFatEntry(item, readFatEntry(in));
        break;
    case kCarvedPayload:
        setCarvedFile(item, readCarvedFile(in));
        break;
    case kFatVolumePayload:
        if (!reopenFatVolume(r, item, in.u64()))
            ++loaded.fatVolumesLost;
        break;
    default:
        in.fail();
    }
    children = in.count(8 * size_t(columns) + 20); // a row's smallest size
    return in.ok() ? item : Node();
}

bool readTree(Recovery &r, ScanReader &in, LoadedRows &loaded)
{
    const int columns = int(in.u32());
    if (columns < kOldestColumns || columns > kTreeColumns)
        return false;
    Node root = r.model->invisibleRootItem();
    std::vector<std::pair<Node, uint32_t>> stack{{root, in.count(8 * size_t(columns) + 20)}};
    while (!stack.empty() && in.ok()) {
        if (stack.back().second == 0) {
            stack.pop_back();
            continue;
        }
        --stack.back().second;
        uint32_t children = 0;
        Node item = readRow(r, in, columns, stack.back().first, children, loaded);
        if (!item)
            return false;
        stack.push_back({item, children});
    }
    return in.ok();
}

// ---- the whole file ----

const ListLine *scannedLine(const Recovery &r)
{
    for (const ListLine &line : r.session.listLines)
        if (line.disk == r.scanDisk && line.text.mid(7, 2) == r.scanDriveText && line.text.right(10) == r.scanLineTail)
            return &line;
    return nullptr;
}

uint64_t lineStart(const Recovery &r, const ListLine &line)
{
    return line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size()
               ? r.session.partitions[line.partitionIndex].startSector
               : 0;
}

// The list line of `disk` the saved scan was made of: the partition starting at the same sector
// (or the disk line) showing the same shadow copy.
int findLine(const Recovery &r, int disk, bool partitionLine, uint64_t start, int shadowCopy)
{
    for (int i = 0; i < r.session.listLines.size(); ++i) {
        const ListLine &line = r.session.listLines[i];
        const bool isPartition = line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size();
        if (line.disk == disk && isPartition == partitionLine && line.shadowCopy == shadowCopy &&
            (!partitionLine || lineStart(r, line) == start))
            return i;
    }
    return -1;
}

QString damaged() { return QStringLiteral("扫描结果文件已损坏或不完整"); }

} // namespace

namespace {

// The $MFT runs of each top-level row, by row, up to the last NTFS row (other rows: none); the
// volume rows of a file written before each row had its source lean on the scanned volume's runs.
QList<VolumeRunSet> runSetsByRow(Recovery &r)
{
    QList<VolumeRunSet> sets;
    int last = -1;
    for (int row = 0; row < r.model->rowCount(); ++row) {
        VolumeRunSet set;
        if (const NtfsVolumeRef *ntfs = ntfsVolumeOf(r.model->item(row, colName))) {
            set.partitionStart = ntfs->partitionStart;
            set.sectorsPerCluster = ntfs->sectorsPerCluster;
            set.runs = ntfs->runs;
            last = row;
        }
        sets.append(set);
    }
    return sets.mid(0, last + 1);
}

// Gives every top-level row read back its source: FAT and exFAT rows have theirs from reading, the
// found-by-content row by its name, an NTFS row the runs kept for its row (else the scanned
// volume's).
void restoreSources(Recovery &r, const QList<VolumeRunSet> &sets)
{
    for (int row = 0; row < r.model->rowCount(); ++row) {
        Node top = r.model->item(row, colName);
        if (sourceOf(top) || restoreCarvedSource(r, top) || cellText(r, top, colFileSystem) != QLatin1String("NTFS"))
            continue;
        NtfsVolumeRef volume;
        volume.partitionStart = cellText(r, top, colPartitionStart).toULongLong();
        volume.sectorsPerCluster = cellText(r, top, colClusterSize).toInt();
        volume.runs = row < sets.size() && !sets[row].runs.isEmpty() ? sets[row].runs : r.mftRuns;
        volume.recordBytes = r.mftRecordBytes;
        setSourceOf(top, std::make_shared<NtfsSource>(volume));
    }
}

} // namespace

bool saveScan(Recovery &r, const QString &path, QString &error)
{
    const ListLine *line = scannedLine(r);
    if (r.model->rowCount() == 0 || !line || r.session.hDevice == kInvalidHandle) {
        error = QStringLiteral("没有可保存的扫描结果");
        return false;
    }
    // Every row is kept, also those a filter hides.
    const std::function<bool(Node)> filter = r.model->filter();
    if (filter)
        r.model->setFilter(nullptr);
    ScanWriter w;
    w.raw(QByteArray(kMagic, int(kMagicBytes)));
    w.u32(kSavedScanVersion);
    const DiskIdentity id = identityOfOpenDisk(r);
    w.u64(id.bytes);
    w.raw(id.hash);
    const QString diskPath = r.platform.diskPath(r.scanDisk);
    w.text(QFileInfo(diskPath).isFile() ? QFileInfo(diskPath).absoluteFilePath() : diskPath);
    w.text(line->text);
    w.u8(line->partitionIndex >= 0 ? 1 : 0);
    w.u64(lineStart(r, *line));
    w.u32(uint32_t(line->shadowCopy));
    w.u8(r.recoverDeleted ? 1 : 0);
    w.u32(r.mftRecordBytes);
    const QList<VolumeRunSet> sets = runSetsByRow(r);
    w.u32(uint32_t(sets.size()));
    for (const VolumeRunSet &set : sets) {
        w.u64(set.partitionStart);
        w.u64(uint64_t(set.sectorsPerCluster));
        writeRuns(w, set.runs);
    }
    writeRuns(w, r.mftRuns);
    writeRecycleInfo(r, w);
    writeTree(r, w);
    w.raw(QCryptographicHash::hash(w.bytes(), QCryptographicHash::Sha256));
    if (filter)
        r.model->setFilter(filter);

    OutputFile out(path);
    if (!out.isOpen()) {
        error = outputExists(path) ? QStringLiteral("文件已存在，不会覆盖：%1").arg(path)
                                   : QStringLiteral("无法创建文件 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(out.error())));
        return false;
    }
    if (!out.write(w.bytes().constData(), size_t(w.bytes().size())) || !out.close()) {
        error = QStringLiteral("无法写入文件 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(out.error())));
        return false;
    }
    return true;
}

namespace {

struct SavedHeader {
    DiskIdentity disk;
    QString diskPath;
    QString lineText;
    bool partitionLine = false;
    uint64_t start = 0;
    int shadowCopy = 0;
};

// Reads and checks the file (magic, checksum, version) and its header; `in` is then at the state.
bool openScanFile(const QString &path, QByteArray &bytes, std::unique_ptr<ScanReader> &in, SavedHeader &h,
                  QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法打开扫描结果文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kLargestScanFile) {
        error = damaged();
        return false;
    }
    bytes = file.readAll();
    if (bytes.size() < int(kMagicBytes) + 4 || std::memcmp(bytes.constData(), kMagic, kMagicBytes) != 0) {
        error = QStringLiteral("不是 Velmo 的扫描结果文件：%1").arg(path);
        return false;
    }
    const qsizetype body = bytes.size() - kHashBytes;
    if (body < int(kMagicBytes) + 4 ||
        QCryptographicHash::hash(bytes.left(body), QCryptographicHash::Sha256) != bytes.mid(body)) {
        error = damaged();
        return false;
    }
    in = std::make_unique<ScanReader>(bytes, body);
    in->raw(kMagicBytes);
    const uint32_t version = in->u32();
    if (version == 0 || version > kSavedScanVersion) {
        error = QStringLiteral("扫描结果文件的版本（%1）比这个 Velmo 新，请用新版打开").arg(version);
        return false;
    }
    h.disk.bytes = in->u64();
    h.disk.hash = in->raw(kHashBytes);
    h.diskPath = in->text();
    h.lineText = in->text();
    h.partitionLine = in->u8() != 0;
    h.start = in->u64();
    h.shadowCopy = int(in->u32());
    if (!in->ok()) {
        error = damaged();
        return false;
    }
    return true;
}

} // namespace

bool savedScanDisk(const QString &path, QString &diskPath, QString &error)
{
    QByteArray bytes;
    std::unique_ptr<ScanReader> in;
    SavedHeader h;
    if (!openScanFile(path, bytes, in, h, error))
        return false;
    diskPath = h.diskPath;
    return true;
}

bool loadScan(Recovery &r, const QString &path, QString &error)
{
    QByteArray bytes;
    std::unique_ptr<ScanReader> reader;
    SavedHeader h;
    if (!openScanFile(path, bytes, reader, h, error))
        return false;
    ScanReader &in = *reader;
    const DiskIdentity &saved = h.disk;
    const QString &savedPath = h.diskPath;
    const QString &lineText = h.lineText;
    const bool partitionLine = h.partitionLine;
    const uint64_t start = h.start;
    const int shadowCopy = h.shadowCopy;

    // The disk: the listed one that is the scanned disk (the saved path first).
    QList<int> disks;
    for (const DiskRecord &d : r.session.disks)
        (r.platform.diskPath(d.disk) == savedPath ? disks.prepend(d.disk) : disks.append(d.disk));
    int disk = -1;
    for (int d : disks)
        if (openDevice(r, d) && identityOfOpenDisk(r) == saved) {
            disk = d;
            break;
        }
    const int row = disk < 0 ? -1 : findLine(r, disk, partitionLine, start, shadowCopy);
    if (row < 0) {
        closeDevice(r);
        error = disk < 0 ? QStringLiteral("扫描结果不属于列出的任何磁盘（磁盘大小或开头的扇区不同）：%1").arg(savedPath)
                         : QStringLiteral("磁盘上已没有扫描过的分区：%1").arg(lineText);
        return false;
    }

    resetTree(r);
    r.volumeRunSets.clear();
    r.size.selectedBytes = 0;
    const ListLine line = r.session.listLines[row];
    r.scanDriveText = line.text.mid(7, 2);
    r.scanLineTail = line.text.right(10);
    r.scanDisk = disk;
    if (!selectShadowCopy(r, line)) {
        error = QStringLiteral("无法读取扫描过的影子副本");
        return false;
    }
    r.recoverDeleted = in.u8() != 0;
    r.mftRecordBytes = in.u32();
    if (!isSupportedRecordSize(r.mftRecordBytes))
        in.fail();
    const uint32_t setCount = in.count(20);
    QList<VolumeRunSet> sets;
    for (uint32_t i = 0; i < setCount && in.ok(); ++i) {
        VolumeRunSet set;
        set.partitionStart = in.u64();
        set.sectorsPerCluster = int64_t(in.u64());
        set.runs = readRuns(in);
        sets.append(set);
    }
    r.mftRuns = readRuns(in);
    readRecycleInfo(r, in);
    LoadedRows loaded;
    if (!readTree(r, in, loaded) || in.left() != 0) {
        resetTree(r);
        error = damaged();
        return false;
    }
    restoreSources(r, sets);
    if (loaded.fatVolumesLost)
        r.ui.setStatusText(QStringLiteral("%1 个 FAT/exFAT 分区无法再次打开，其中的文件不能读取").arg(loaded.fatVolumesLost));
    r.ui.showTreePage();
    return true;
}
