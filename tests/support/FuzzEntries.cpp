#include "FuzzEntries.h"

#include "FuzzSupport.h"
#include "CarveFuzzEntries.h"

#include "deleted/DeletedScan.h"
#include "session/BareVolume.h"
#include "session/DiskList.h"
#include "session/RawReader.h"
#include "fat/FatLabel.h"
#include "fat/FatVolume.h"
#include "output/CheckState.h"
#include "output/TickedItems.h"
#include "source/VolumeSource.h"
#include "tree/FatRows.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/DirectoryWalker.h"
#include "ntfs/FileName.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/Lznt1.h"
#include "ntfs/MftRecord.h"
#include "tree/RecycleNames.h"
#include "output/Extraction.h"
#include "output/WalkerOutput.h"
#include "tree/ListingWalk.h"
#include "partitions/BootSector.h"
#include "partitions/PartitionTable.h"
#include "lost/RecoveredPartitions.h"
#include "util/ByteView.h"
#include "state/MftRecordReads.h"
#include "verify/Verdict.h"
#include "scan/MftRuns.h"

#include "tree/NodeModel.h"
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>

// Partition tables: MBR entries, EBR chains, the GPT entry array; then the whole disk list
// (which also reads every listed partition's volume label).
int fuzzPartitionTable(const uint8_t *data, size_t size)
{
    partition_table::parseGptEntries(data, size, 0);
    FuzzEngine e(data, size);
    readPartitionTable(*e.r, 0);
    refreshDiskList(*e.r);
    return 0;
}

// Boot-sector tests and the volume-label lookups (NTFS $Volume, FAT12/16/32, exFAT) of a
// volume starting at sector 0 of the fuzzed disk, and whether the disk is one bare volume.
int fuzzVolumeLabel(const uint8_t *data, size_t size)
{
    FuzzEngine e(data, size);
    uint8_t boot[512];
    ReadDisk512(*e.r, 0, boot);
    isNtfsBootSector(boot);
    isFat32BootSector(boot);
    isExfatBootSector(boot);
    isJumpBootSector(boot);
    ReadVolumeLabel(*e.r, 0);
    readFatVolumeLabel(diskRead(*e.r), 0);
    bareVolumeAt(boot, size / 512);
    bareForeignVolume(ByteView(data, size), size / 512);
    return 0;
}

// One MFT record: the update sequence, the record checks, the attribute walks, $FILE_NAME names,
// the $INDEX_ROOT entries and the $DATA lookup; then readMftRecord over a fuzzed $MFT.
namespace fuzzMftRecord_detail {

void walkRecord(const ByteView &rec)
{
    passesFullCheck(rec);
    passesQuickCheck(rec);
    recordKindOf(recordFlags(rec));
    const AttributeSearch limits;
    for (uint32_t type : {attrStandardInformation, attrAttributeList, attrFileName, attrData, attrIndexRoot,
                          attrIndexAllocation}) {
        const int pos = findAttributeFromFirst(rec, {type}, limits);
        if (pos < 0)
            continue;
        attributeDataSize(rec, pos);
        if (type == attrFileName)
            readFileNameAt(rec, pos);
        if (type == attrIndexRoot) {
            const int value = residentValuePos(rec, pos);
            walkIndexEntries(rec, indexRootEntriesBegin(rec, value), indexRootEntriesEnd(rec, value),
                             [&](const IndexEntry &e) {
                                 indexEntryName(rec, e);
                                 isMftEntry(rec, e);
                                 return true;
                             });
        }
        // Every later attribute of the same type too.
        int next = pos;
        for (int i = 0; i < 64 && next >= 0; ++i) {
            next = findAttribute(rec, next, {type}, limits);
            if (next >= 0 && type == attrFileName)
                readFileNameAt(rec, next);
        }
    }
    findDataAttribute(rec);
}

} // namespace fuzzMftRecord_detail

using namespace fuzzMftRecord_detail;

int fuzzMftRecord(const uint8_t *data, size_t size)
{
    MftRecordImage image;
    std::memcpy(image.bytes.data(), data, std::min<size_t>(size, image.size));
    walkRecord(image.view());
    applyUpdateSequence(image.bytes.data(), image.size, UpdateSequenceKind::MftRecord);
    walkRecord(image.view());
    // A short record image: every walk must stay inside it.
    walkRecord(ByteView(data, std::min<size_t>(size, kMftRecordSize)));

    // The input as a $MFT of consecutive records from sector 0.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    const int32_t records = int32_t(std::min<size_t>(size / kMftRecordSize + 1, 64));
    e.r->mftRuns = {MftRun{0, records}};
    for (int32_t n = 0; n <= records; ++n)
        if (readMftRecord(*e.r, uint32_t(n), image))
            walkRecord(image.view());
    return 0;
}

// Run lists: the decoder in both modes (a sparse run ends the list / is kept), and DecodeDataRuns
// on a fuzzed record in $MFT mode and in file mode.
int fuzzRunList(const uint8_t *data, size_t size)
{
    const ByteView view(data, size);
    const size_t start = view.u8(0) % 16;
    decodeRunList(view, start, SparseRuns::EndList);
    decodeRunList(view, start, SparseRuns::Keep);

    // The input is a disk whose sector 0 holds the record.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    const int32_t spc = int32_t(view.u8(2) | (view.u8(3) & 0x80 ? 0x80000000u : 0u));
    DecodeDataRuns(*e.r, view.u32(4), 0, spc);
    for (const FileRun &run : readFileRuns(*e.r, 0, view.u32(4), spc))
        (void)run.startSector;
    return 0;
}

// A 4096-byte index record: the update sequence, the "INDX" test, the entry range and the entry
// walk with names.
namespace fuzzIndexRecord_detail {
void walk(const ByteView &block)
{
    isIndexRecord(block);
    walkIndexEntries(block, indexRecordEntriesBegin(block), indexRecordEntriesEnd(block), [&](const IndexEntry &e) {
        indexEntryName(block, e);
        isMftEntry(block, e);
        return true;
    });
}
} // namespace fuzzIndexRecord_detail

using namespace fuzzIndexRecord_detail;

int fuzzIndexRecord(const uint8_t *data, size_t size)
{
    std::array<uint8_t, kIndexRecordSize> block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    walk(ByteView(block.data(), block.size()));
    applyUpdateSequence(block.data(), block.size(), UpdateSequenceKind::IndexRecord);
    walk(ByteView(block.data(), block.size()));
    walk(ByteView(data, std::min(size, kIndexRecordSize)));
    return 0;
}

// Extraction of a fuzzed record: the $DATA lookup and the writing of its resident or
// non-resident data (run list decoded from the same record, data read from the fuzzed disk)
// into a private folder, under a name taken from the input. Nothing may land outside the folder.
int fuzzExtract(const uint8_t *data, size_t size)
{
    static const QString folder = makeFuzzFolder();
    const OutputSizeLimit limit;
    // Disk: the input; the record is its sector 0, the name in sector 2; at most 16 MiB.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    MftRecordImage image;
    ReadDisk1K(*e.r, 0, image.bytes.data());
    applyUpdateSequence(image.bytes.data(), image.size, UpdateSequenceKind::MftRecord);
    const ByteView rec = image.view();
    const int dataOffset = findDataAttribute(rec);
    // The name: up to 8 UTF-16 units from the sector after the record.
    uint8_t nameBytes[512];
    ReadDisk512(*e.r, kMftRecordSize, nameBytes);
    const ByteView nameView(nameBytes, sizeof nameBytes);
    QString name;
    for (size_t i = 0; i < nameView.u8(0) % 9; ++i)
        name.append(QChar(nameView.u16(2 + 2 * i)));
    if (dataOffset >= 0) {
        const int spc = 1 << (rec.u8(0x3F) % 8);
        extractFileData(*e.r, rec, 0, dataOffset, folder + QLatin1Char('/'), name, 0, spc, ExtractProgress::Walker,
                        ExtractFor::Copy);
        e.r->mftRuns = {MftRun{0, 4}};
        handleDataRecord(*e.r, 0, 0, spc, folder + QLatin1Char('/'), name);
    }
    removeFuzzFolder(folder);
    return 0;
}

// The deleted-file scan over a fuzzed $MFT region: every record read once, deleted records placed
// under their parents' chains (cycles, missing parents, reused parents), recycle-bin repair.
int fuzzDeletedScan(const uint8_t *data, size_t size)
{
    // The fuzzed disk (256 MiB at most) is one volume; the $MFT size comes from the
    // input size, up to 512 records, so that chains can point past its end.
    FuzzEngine e(data, size, 28);
    const int spc = setUpFuzzVolume(e, size, 512).sectorsPerCluster;
    scanDeletedFiles(*e.r, 0, e.r->mftRuns.first().startSector, spc);
    return 0;
}

// The directory walker over a fuzzed $MFT: the root listing and one-level listings of the first
// records (index roots, index records of $INDEX_ALLOCATION, attribute lists, the item builder),
// then a copy walk from the root into a private folder, from which nothing may escape.
int fuzzWalker(const uint8_t *data, size_t size)
{
    static const QString folder = makeFuzzFolder();
    const OutputSizeLimit limit;
    // The fuzzed disk (256 MiB at most) is one volume: $MFT where its boot sector says, index
    // records and file data anywhere on it.
    FuzzEngine e(data, size, 28);
    const FuzzVolume v = setUpFuzzVolume(e, size, 256);
    const int spc = v.sectorsPerCluster;
    const int32_t records = v.records;
    Node volume = e.r->model->appendRow(NodeRow(QStringLiteral("volume")));
    listRecordRows(*e.r, volume, 0, kRootRecord, spc, 0);
    for (uint32_t n = 0; n < uint32_t(std::min(records, 24)); ++n) {
        Node item = volume->appendRow(NodeRow(QString::number(n)));
        listRecordRows(*e.r, item, 0, n, spc, 1);
    }
    e.ui.folderAnswer = folder;
    copyRecord(*e.r, 0, kRootRecord, spc, folder + QLatin1Char('/'));
    removeFuzzFolder(folder);
    return 0;
}

// Recycle-bin names over a fuzzed $MFT: findChildByName in the index of the first records and
// readRecycleInfo of each record, with short and whole paths.
int fuzzRecycle(const uint8_t *data, size_t size)
{
    FuzzEngine e(data, size, 28);
    const FuzzVolume v = setUpFuzzVolume(e, size, 256);
    const int spc = v.sectorsPerCluster;
    const int32_t records = v.records;
    const QString names[] = {QStringLiteral("$IABC123.txt"), QStringLiteral("$RECYCLE.BIN"), QString(),
                             QStringLiteral("a")};
    for (uint32_t dir = 0; dir < uint32_t(std::min(records, 12)); ++dir)
        for (const QString &name : names)
            findChildByName(*e.r, name, dir, 0, spc);
    for (uint32_t n = 0; n < uint32_t(std::min(records, 24)); ++n) {
        for (int full = 0; full < 2; ++full) {
            e.r->fullRecyclePath = full;
            readRecycleInfo(*e.r, n, names[0]);
        }
        shownChildName(*e.r, QStringLiteral("$RABC123.txt"), n, 0, spc);
    }
    return 0;
}

// The lost-partition search over a fuzzed disk of up to 2 GiB: boot-sector and $MFT candidates,
// the free-space and whole-disk passes, then the root listing of every volume found.
int fuzzLostSearch(const uint8_t *data, size_t size)
{
    FuzzEngine e(data, size, 31);
    // As a scan of the disk line: the listed partitions are known, the disk is open.
    refreshDiskList(*e.r);
    openDevice(*e.r, 0);
    assembleRecoveredPartitions(*e.r, 0);
    return 0;
}

namespace {

// Folders of a fuzzed FAT volume, a few levels down, with where each file's data would lie
// (deleted entries judged against the live files' clusters).
void walkFatFolder(const FatVolume &v, const FatEntry &dir, int depth, int &budget)
{
    for (const FatEntry &e : v.list(dir, true).entries) {
        if (--budget < 0)
            return;
        if (e.directory && depth < 4)
            walkFatFolder(v, e, depth + 1, budget);
        else
            v.data(e);
    }
}

} // namespace

// The FAT12/16/32 and exFAT reader on a volume that is the fuzzed bytes: the reader's own walks,
// then the rows of a scan with the deleted files, the size of the ticked volume and its copy
// (cross-linked folders must be entered once each, however they name one another).
int fuzzFatVolume(const uint8_t *data, size_t size)
{
    if (fuzzFatReader(data, size))
        fuzzFatRows(data, size);
    return 0;
}

// The reader alone (true when a volume opened).
bool fuzzFatReader(const uint8_t *data, size_t size)
{
    const FatRead read = [data, size](uint64_t offset, void *buffer, size_t length) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(buffer, data + offset, length);
        return true;
    };
    probeFatVolume(read, 0);
    const FatOpenResult opened = FatVolume::open(read, 0, size);
    if (!opened.volume)
        return false;
    int budget = 2000;
    walkFatFolder(*opened.volume, opened.volume->root(), 0, budget);
    return true;
}

// The scan's rows, the size and the copy of the ticked volume and deleted files.
void fuzzFatRows(const uint8_t *data, size_t size)
{
    static const QString folder = makeFuzzFolder();
    const OutputSizeLimit limit;
    FuzzEngine e(data, size, 28, FuzzLayout::Raw);
    e.r->recoverDeleted = true;
    Node volume = appendVolumeRow(*e.r, QIcon(), QStringLiteral("volume"));
    if (scanFatVolume(*e.r, volume, 0)) {
        for (int row = 0; row < e.r->model->rowCount(); ++row) {
            Node top = e.r->model->item(row, colName);
            top->setCheckState(Qt::Checked);
            propagateCheckState(*e.r, top);
        }
        e.r->size.sizeCalcEnabled = 1;
        TickedWalk walk;
        for (int row = 0; row < e.r->model->rowCount(); ++row) {
            const Node top = e.r->model->item(row, colName);
            if (const SourceRef source = sourceOf(top))
                source->sizeTicked(*e.r, top, walk);
        }
        e.ui.folderAnswer = folder;
        for (int row = 0; row < e.r->model->rowCount(); ++row) {
            const Node top = e.r->model->item(row, colName);
            if (const SourceRef source = sourceOf(top))
                source->copyTicked(*e.r, top, folder + QLatin1Char('/'), walk);
        }
        removeFuzzFolder(folder);
    }
}

// LZNT1: one unit of 1 to 32 chunks (the first byte) from the rest of the input; then a
// compressed file over a volume made of the input itself (cluster size, unit shift and sizes from
// bytes 1..11, its run list from byte 16).
int fuzzLznt1(const uint8_t *data, size_t size)
{
    const ByteView view(data, size);
    std::vector<uint8_t> unit(size_t(view.u8(0) % 32 + 1) * lznt1::kChunkSize);
    lznt1::decompressUnit(view.sub(1, size), unit.data(), unit.size());

    CompressedData file;
    file.clusterSize = 512u << (view.u8(1) % 4);
    file.unitShift = view.u8(2) % 6;
    file.dataSize = view.u32(4) % (16u << 20);
    file.initializedSize = view.u32(8) % (16u << 20);
    file.runs = decodeRunList(view, 16, SparseRuns::Keep);
    const uint64_t clusterSize = file.clusterSize;
    const ClusterReader read = [&](int64_t lcn, uint64_t count, uint8_t *out) {
        if (lcn < 0 || !view.has(size_t(lcn) * clusterSize, size_t(count * clusterSize)))
            return false;
        std::memcpy(out, data + size_t(lcn) * clusterSize, size_t(count * clusterSize));
        return true;
    };
    volatile uint8_t last = 0;
    const DataSink sink = [&](uint64_t, const uint8_t *bytes, size_t length) {
        if (bytes && length)
            last = bytes[length - 1];
        return true;
    };
    readCompressedData(file, read, sink);
    return 0;
}

// A verdict on any bytes: every check stays inside them, and a damaged file says where.
int fuzzVerify(const uint8_t *data, size_t size)
{
    const Verdict verdict = verifyBytes(reinterpret_cast<const char *>(data), qint64(size));
    if (verdict.kind == Verdict::Damaged && (verdict.offset < -1 || verdict.offset > qint64(size)))
        __builtin_trap();
    verdictText(verdict);
    return 0;
}

FuzzEntry fuzzEntry(const char *name)
{
    struct Named {
        const char *name;
        FuzzEntry entry;
    };
    static const Named entries[] = {
        {"fuzz_partition_table", fuzzPartitionTable},
        {"fuzz_volume_label", fuzzVolumeLabel},
        {"fuzz_mft_record", fuzzMftRecord},
        {"fuzz_runlist", fuzzRunList},
        {"fuzz_index_record", fuzzIndexRecord},
        {"fuzz_extract", fuzzExtract},
        {"fuzz_deleted_scan", fuzzDeletedScan},
        {"fuzz_walker", fuzzWalker},
        {"fuzz_recycle", fuzzRecycle},
        {"fuzz_lost_search", fuzzLostSearch},
        {"fuzz_fat_volume", fuzzFatVolume},
        {"fuzz_lznt1", fuzzLznt1},
        {"fuzz_carve", fuzzCarve},
        {"fuzz_free_space", fuzzFreeSpace},
        {"fuzz_disk_image", fuzzDiskImage},
        {"fuzz_verify", fuzzVerify},
    };
    for (const Named &n : entries)
        if (std::strcmp(n.name, name) == 0)
            return n.entry;
    return nullptr;
}
