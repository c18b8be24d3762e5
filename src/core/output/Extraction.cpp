#include "output/Extraction.h"

#include "disk/RawReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "ntfs/StandardInformation.h"
#include "tree/TreeModel.h"
#include "output/OutputFile.h"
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
// from the sectors that follow the last run (zeros when there is no last run on the disk). The
// copy ends at the end of the disk: a damaged size or run list cannot make it write on and on.
void copyRuns(FileCopy &c, uint64_t realSize, int sectorsPerCluster)
{
    uint64_t remaining = realSize;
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
    if (valueOffset == 0 || start + length > kMftRecordSize || !record.has(size_t(start), length)) {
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
    if (opened)
        copyRuns(c, realSize, sectorsPerCluster);
    if (c.cutAtDiskEnd)
        r.ui.debugLog(QStringLiteral("%1 goes on past the end of the disk: cut there").arg(path));
    const bool written = finishFile(r, out, path, purpose, !c.cutAtDiskEnd);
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
    ReadDisk1K(r, recordSector * kSectorSize, image.bytes.data());
    if (!passesFullCheck(image.view()))
        return {};
    applyUpdateSequence(image.bytes.data(), image.bytes.size(), UpdateSequenceKind::MftRecord);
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
    QString path = (copy || !fileName.isEmpty()) ? destFolder + safeComponentName(fileName) : destFolder;
    if (copy)
        path = pathNotYetCopied(r, path);
    const bool written = record.u8(size_t(dataOffset) + 0x08) == 0
                             ? extractResident(r, record, dataOffset, path, progress, purpose)
                             : extractNonResident(r, record, recordSector, dataOffset, partitionStart,
                                                  sectorsPerCluster, path, fileName, progress, purpose);
    if (copy && r.copiedPaths.contains(path))
        keepSourceTimes(r, path, standardInformationTimes(record));
    return written;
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
