#include "output/Extraction.h"

#include "disk/RawReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/Lznt1.h"
#include "ntfs/MftRecord.h"
#include "ntfs/StandardInformation.h"
#include "tree/TreeModel.h"
#include "output/OutputFile.h"
#include "output/OutputName.h"
#include "state/Recovery.h"
#include "state/MftRecordReads.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kMiB = 1048576;
// Bytes per read: whole MiB of a run at a time (the progress moves per MiB).
constexpr uint64_t kChunk = kMiB;

// Progress of one non-resident file.
struct FileCopy {
    Recovery &r;
    OutputFile &out;
    ExtractProgress progress;
    std::vector<FileRun> runs;
    int step = 0; // MiB of run data copied for this file
    std::vector<char> buffer = std::vector<char>(kChunk);
    CarefulReader reader{r}; // skips and trims bad areas; remembers a bad area across chunks
    bool cutAtDiskEnd = false; // the file went on past the end of the disk and stops there
};

// 4 KiB blocks of a run that [0, bytes) touches.
uint64_t blocksTouched(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

// Reads [offset, offset + length) of the disk into `buf`. Bad areas are read around with few
// failing reads; what stays unreadable is zeros, counted in 4 KiB blocks of the span and in
// bytes with its disk offsets. False when anything could not be read.
bool readSpan(FileCopy &c, uint64_t offset, char *buf, size_t length)
{
    if (c.reader.read(offset, buf, length) == 0)
        return true;
    Recovery &r = c.r;
    uint64_t lastBlock = UINT64_MAX;
    for (const UnreadableDiskRange &u : c.reader.lastSpanUnreadable()) {
        r.unreadableBytes += u.length;
        r.unreadableRanges.push_back(u);
        for (uint64_t b = (u.offset - offset) / kBlock; b <= (u.offset + u.length - 1 - offset) / kBlock; ++b) {
            if (b != lastBlock)
                ++r.unreadableBlocks;
            lastBlock = b;
        }
    }
    return false;
}

// Moves the progress of a run from `before` to `after` bytes copied.
void advance(FileCopy &c, uint64_t before, uint64_t after, bool countSteps)
{
    if (c.progress == ExtractProgress::None)
        return;
    const uint64_t mibBefore = blocksTouched(before) / 256;
    const uint64_t mibAfter = blocksTouched(after) / 256;
    if (countSteps && mibAfter != mibBefore) {
        c.step += int(mibAfter - mibBefore);
        c.r.ui.fileAdvance(c.step);
        c.r.ui.advance(c.r.copiedMiBBase + c.step);
    }
    if (c.progress == ExtractProgress::Walker)
        c.r.ui.processEvents();
}

// Writes the part of a failed chunk at `at` that lies on the disk; true when the chunk reaches
// past the end of the disk (the file is cut there: what follows does not exist).
bool cutAtDiskEnd(FileCopy &c, uint64_t at, uint64_t n)
{
    const uint64_t end = readableDeviceEnd(c.r);
    if (at + n <= end)
        return false;
    const uint64_t inside = at < end ? end - at : 0;
    // The block that holds the end failed as a whole; its sectors on the disk read alone.
    const uint64_t lastBlock = inside - inside % kBlock;
    if (inside > lastBlock)
        readDiskBytes(c.r, at + lastBlock, c.buffer.data() + lastBlock, size_t(inside - lastBlock));
    c.out.write(c.buffer.data(), size_t(inside));
    c.cutAtDiskEnd = true;
    return true;
}

// Copies `length` bytes of one run (from its byte `offset` on the disk, or zeros for a sparse
// run: a hole in the output) to the output. `countSteps`: whether the blocks advance the
// per-MiB progress.
void copySpan(FileCopy &c, bool sparse, uint64_t offset, uint64_t length, bool countSteps)
{
    if (sparse) {
        c.out.skipZeros(length);
        advance(c, 0, length, countSteps);
        return;
    }
    uint64_t done = 0;
    while (done < length && !c.out.failed()) {
        const uint64_t n = std::min(kChunk - done % kChunk, length - done);
        if (!readSpan(c, offset + done, c.buffer.data(), size_t(n)) && cutAtDiskEnd(c, offset + done, n))
            return;
        c.out.write(c.buffer.data(), size_t(n));
        advance(c, done, done + n, countSteps);
        done += n;
    }
}

// The first `realSize` bytes of the runs, in run order. When the runs cover less, the rest comes
// from the sectors that follow the last run (zeros when there is no last run on the disk). Bytes
// past the initialized size are zeros whatever the clusters still hold. The copy ends at the end
// of the disk: a damaged size or run list cannot make it write on and on.
void copyRuns(FileCopy &c, uint64_t realSize, uint64_t initializedSize, int sectorsPerCluster)
{
    const uint64_t stored = std::min(realSize, initializedSize);
    uint64_t remaining = stored;
    bool haveNext = false;
    uint64_t nextOffset = 0;
    for (const FileRun &run : c.runs) {
        if (remaining == 0 || c.out.failed() || c.cutAtDiskEnd)
            break;
        const uint64_t runBytes = uint64_t(uint32_t(run.clusterCount)) * uint64_t(sectorsPerCluster) * 512;
        const uint64_t take = std::min(runBytes, remaining);
        copySpan(c, run.sparse, run.startSector * 512, take, true);
        remaining -= take;
        haveNext = !run.sparse;
        nextOffset = run.startSector * 512 + runBytes;
    }
    if (remaining > 0 && !c.out.failed() && !c.cutAtDiskEnd)
        copySpan(c, !haveNext, nextOffset, remaining, false);
    if (realSize > stored && !c.out.failed() && !c.cutAtDiskEnd)
        copySpan(c, true, 0, realSize - stored, true);
}

// A compressed file: unit by unit through the LZNT1 reader. Clusters that cannot be read and
// units that do not decompress are zeros, counted as unreadable blocks. False when the runs
// describe less than the file's size (the copy is incomplete).
bool copyCompressed(FileCopy &c, const ByteView &record, int dataOffset, uint64_t realSize, uint64_t partitionStart,
                    int sectorsPerCluster)
{
    const size_t at = size_t(dataOffset);
    const ByteView attribute = record.sub(at, record.size() - at);
    CompressedData file;
    file.runs = decodeRunList(attribute, attribute.u16(0x20), SparseRuns::Keep);
    file.clusterSize = uint64_t(sectorsPerCluster) * 512;
    file.unitShift = attribute.u8(0x22) ? attribute.u8(0x22) : 4;
    file.dataSize = realSize;
    file.initializedSize = std::min(realSize, attribute.u64(0x38));
    const uint64_t diskEnd = readableDeviceEnd(c.r);
    const auto readClusters = [&](int64_t lcn, uint64_t count, uint8_t *out) {
        const uint64_t bytes = count * file.clusterSize;
        const uint64_t offset = runFirstSector(partitionStart, sectorsPerCluster, lcn) * 512;
        if (lcn < 0 || offset >= diskEnd || bytes > diskEnd - offset)
            return false;
        return readSpan(c, offset, reinterpret_cast<char *>(out), size_t(bytes));
    };
    const auto write = [&](uint64_t offset, const uint8_t *data, size_t length) {
        if (data)
            c.out.write(data, length);
        else
            c.out.skipZeros(length);
        advance(c, offset, offset + length, true);
        return !c.out.failed();
    };
    const CompressedReadResult result = readCompressedData(file, readClusters, write);
    for (const UnreadableRange &range : result.unreadable)
        if (range.damagedChunk)
            c.r.unreadableBlocks += int32_t(blocksTouched(range.length));
    return result.undescribedBytes == 0;
}

// Output files the copy created: a later file of the same copy with the same name (two deleted
// versions of one file, or two names from disk that map to one safe name) gets its own.
void noteCreated(Recovery &r, const OutputFile &out, const QString &path, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy && out.isOpen())
        r.copiedPaths.insert(path);
}

// `path`, or when this copy already created a file there, the first free "name (k).ext".
// A file that was there before the copy is never renamed around: creating it fails as before.
QString pathNotYetCopied(const Recovery &r, const QString &path)
{
    if (!r.copiedPaths.contains(path))
        return path;
    for (int k = 2; k < 10000; ++k) {
        const QString numbered = numberedPath(path, k);
        if (!r.copiedPaths.contains(numbered) && !QFileInfo::exists(numbered))
            return numbered;
    }
    return path;
}

// Counts the end of one output file of a copy; an incomplete file counts as failed.
bool finishFile(Recovery &r, OutputFile &out, const QString &path, ExtractFor purpose, bool complete = true)
{
    const bool closed = out.close();
    if (!closed)
        r.ui.debugLog(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(out.error()))));
    const bool written = closed && complete;
    if (purpose == ExtractFor::Copy) {
        if (written)
            ++r.copiedFiles;
        else
            ++r.failedFiles;
    }
    return written;
}

bool extractResident(Recovery &r, const ByteView &record, int dataOffset, const QString &path, ExtractProgress progress,
                     ExtractFor purpose)
{
    const uint32_t valueOffset = record.u16(size_t(dataOffset) + 0x14);
    const uint32_t length = record.u16(size_t(dataOffset) + 0x10);
    const uint64_t start = uint64_t(dataOffset) + valueOffset;
    if (valueOffset == 0 || start + length > record.size() || !record.has(size_t(start), length)) {
        if (purpose == ExtractFor::Copy)
            ++r.failedFiles;
        return false;
    }
    OutputFile out(path);
    noteCreated(r, out, path, purpose);
    const bool opened = out.isOpen();
    out.write(record.data() + start, length);
    const bool written = finishFile(r, out, path, purpose);
    if (progress != ExtractProgress::None) {
        if (opened)
            r.copiedBytes += length;
        r.ui.fileSize(BytesToText(length));
        r.ui.processEvents();
    }
    return written;
}

void reportNonResidentStart(Recovery &r, const QString &fileName, uint64_t realSize, ExtractProgress progress)
{
    if (progress == ExtractProgress::Walker) {
        r.ui.setStatusText(fileName);
        r.ui.fileSize(BytesToText(realSize));
        r.ui.text(fileName);
        if (realSize > kMiB) {
            r.ui.fileRange(int(realSize >> 20));
            r.copiedMiBBase = int(r.copiedBytes >> 20);
            r.ui.advance(r.copiedMiBBase);
        }
        r.ui.processEvents();
    } else if (progress == ExtractProgress::Extension) {
        r.ui.fileSize(BytesToText(realSize));
        r.ui.text(fileName);
        r.ui.fileRange(int(realSize / 1048510));
    }
}

bool extractNonResident(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                        uint64_t partitionStart, int sectorsPerCluster, const QString &path,
                        const QString &fileName, ExtractProgress progress, ExtractFor purpose)
{
    const uint32_t runListOffset = record.u16(size_t(dataOffset) + 0x20);
    if (runListOffset < 64 || runListOffset > 512) {
        if (purpose == ExtractFor::Copy)
            ++r.failedFiles;
        return false;
    }
    const uint64_t realSize = record.uintN(size_t(dataOffset) + 0x30, 6);
    reportNonResidentStart(r, fileName, realSize, progress);
    std::vector<FileRun> runs = readFileRuns(r, recordSector, partitionStart, sectorsPerCluster);

    // A file that cannot be created is not read at all.
    OutputFile out(path);
    noteCreated(r, out, path, purpose);
    const bool opened = out.isOpen();
    FileCopy c{r, out, progress, std::move(runs)};
    const bool compressed = record.u16(size_t(dataOffset) + 0x0C) & 0x0001;
    bool described = true;
    if (opened && compressed)
        described = copyCompressed(c, record, dataOffset, realSize, partitionStart, sectorsPerCluster);
    else if (opened)
        copyRuns(c, realSize, record.u64(size_t(dataOffset) + 0x38), sectorsPerCluster);
    if (c.cutAtDiskEnd)
        r.ui.debugLog(QStringLiteral("%1 goes on past the end of the disk: cut there").arg(path));
    if (!described)
        r.ui.debugLog(QStringLiteral("%1: the run list ends before the file's size").arg(path));
    const bool written = finishFile(r, out, path, purpose, !c.cutAtDiskEnd && described);
    if (progress != ExtractProgress::None) {
        if (realSize <= kMiB) {
            r.copiedMiBBase = int(r.copiedBytes >> 20);
            r.ui.advance(r.copiedMiBBase);
        }
        if (opened)
            r.copiedBytes += realSize;
    }
    return written;
}

} // namespace

void keepSourceTimes(Recovery &r, const QString &path, const FileTimes &times)
{
    if (!setOutputTimes(path, times))
        r.ui.debugLog(QStringLiteral("cannot set the times of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

int findDataAttribute(const ByteView &record)
{
    return findWithCursor(record, {attrData}, cursor::kFirstTen);
}

std::vector<FileRun> readFileRuns(Recovery &r, uint64_t recordSector, uint64_t partitionStart, int sectorsPerCluster)
{
    MftRecordImage image;
    readMftRecordAt(r, recordSector, image);
    if (!passesFullCheck(image.view()))
        return {};
    applyUpdateSequence(image.bytes.data(), image.size, UpdateSequenceKind::MftRecord);
    const ByteView rec = image.view();
    const int data = dataAttributeForRuns(rec);
    if (data < 0)
        return {};
    return decodeFileRuns(rec, size_t(runListPos(rec, data)), partitionStart, sectorsPerCluster);
}

bool extractFileData(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                     const QString &destFolder, const QString &fileName, uint64_t partitionStart,
                     int sectorsPerCluster, ExtractProgress progress, ExtractFor purpose)
{
    const bool copy = purpose == ExtractFor::Copy;
    // A copy always writes one safe name inside the folder; the preview writes to its working file.
    const QString path = copy ? copyOutputPath(r, destFolder, fileName)
                              : fileName.isEmpty() ? destFolder : destFolder + safeComponentName(fileName);
    const bool written = record.u8(size_t(dataOffset) + 0x08) == 0
                             ? extractResident(r, record, dataOffset, path, progress, purpose)
                             : extractNonResident(r, record, recordSector, dataOffset, partitionStart,
                                                  sectorsPerCluster, path, fileName, progress, purpose);
    if (copy && r.copiedPaths.contains(path))
        keepSourceTimes(r, path, standardInformationTimes(record));
    return written;
}

namespace {

// `path` relative to the copy's destination folder.
QString relativeToCopy(const Recovery &r, const QString &path)
{
    return path.startsWith(r.copyDestination) ? path.mid(r.copyDestination.size()) : path;
}

// The path on the disk of folder `destFolder` written by this copy, ending in '/' (empty for the
// destination itself).
QString originOfFolder(const Recovery &r, const QString &destFolder)
{
    return r.copyFolderOrigins.value(destFolder, relativeToCopy(r, destFolder));
}

} // namespace

QString copyOutputPath(Recovery &r, const QString &destFolder, const QString &diskName)
{
    const OutputName name = outputName(diskName, [&](const QString &candidate) {
        const QString p = destFolder + candidate;
        return r.copiedPaths.contains(p) || QFileInfo::exists(p) || QFileInfo(p).isSymLink();
    });
    const QString path = pathNotYetCopied(r, destFolder + name.name);
    if (name.renamed || path != destFolder + name.name) {
        ++r.renamedFiles;
        r.renamedPaths.push_back({originOfFolder(r, destFolder) + diskName, relativeToCopy(r, path)});
    }
    return path;
}

QString copyFolderPath(Recovery &r, const QString &destFolder, const QString &diskName)
{
    const OutputName name = outputName(diskName, [&](const QString &candidate) {
        return r.copyFolderOrigins.contains(destFolder + candidate + QLatin1Char('/'));
    });
    return destFolder + name.name;
}

void noteCopyFolder(Recovery &r, const QString &destFolder, const QString &diskName, const QString &written)
{
    const QString origin = originOfFolder(r, destFolder) + diskName;
    r.copyFolderOrigins.insert(written + QLatin1Char('/'), origin + QLatin1Char('/'));
    if (written != destFolder + diskName)
        r.renamedPaths.push_back({origin, relativeToCopy(r, written)});
}

void handleDataRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster,
                      const QString &destFolder, const QString &fileName)
{
    MftRecordImage image;
    if (!readMftRecord(r, record, image))
        return;
    const ByteView rec = image.view();
    const int dataOffset = findDataAttribute(rec);
    if (dataOffset < 0)
        return;
    extractFileData(r, rec, image.sector, dataOffset, destFolder, fileName, partitionStart, sectorsPerCluster,
                    ExtractProgress::Extension, ExtractFor::Copy);
}
