#include "output/Extraction.h"

#include "session/RawReader.h"
#include "disk/SizeText.h"
#include "ntfs/Attribute.h"
#include "ntfs/AttributeCursor.h"
#include "ntfs/DataRuns.h"
#include "ntfs/DataStreams.h"
#include "ntfs/Lznt1.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RecordAttributes.h"
#include "ntfs/StandardInformation.h"
#include "tree/TreeModel.h"
#include "output/CopyReport.h"
#include "output/OutputFile.h"
#include "output/OutputName.h"
#include "state/Recovery.h"
#include "state/MftRecordReads.h"

#include <QFileInfo>
#include <QSet>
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
    QString diskPath; // the file's path on the disk (what unreadable bytes are noted under)
    std::vector<FileRun> runs;
    int step = 0; // MiB of run data copied for this file
    DiskReadBuffer buffer{kChunk}; // read into in place
    CarefulReader reader = diskCarefulReader(r); // skips and trims bad areas; remembers a bad area across chunks
    bool cutAtDiskEnd = false; // the file went on past the end of the disk and stops there
};

// 4 KiB blocks of a run that [0, bytes) touches.
uint64_t blocksTouched(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

bool readSpan(FileCopy &c, uint64_t offset, char *buf, size_t length)
{
    return readCopySpan(c.r, c.reader, c.diskPath, offset, buf, length);
}

// Reads [0, length) of the copy buffer.
bool readChunk(FileCopy &c, uint64_t offset, size_t length)
{
    return readCopySpan(c.r, c.reader, c.diskPath, offset, c.buffer, length);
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
        c.r.ui.advance(c.r.copy.copiedMiBBase + c.step);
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
        if (!readChunk(c, offset + done, size_t(n)) && cutAtDiskEnd(c, offset + done, n))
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

// The stored clusters of compressed units are small reads: they are served from one read of up
// to 1 MiB ahead. A read that fails turns the window off for the rest of the file, and the
// careful reader then takes each unit's clusters on its own.
class ReadWindow {
public:
    bool serve(Recovery &r, uint64_t offset, uint8_t *out, uint64_t length, uint64_t diskEnd)
    {
        if (!usable_ || length > kSize || offset >= diskEnd || length > diskEnd - offset)
            return false;
        if (bytes_.empty() || offset < start_ || offset + length > start_ + bytes_.size()) {
            bytes_.resize(size_t(std::min<uint64_t>(kSize, diskEnd - offset)));
            start_ = offset;
            if (!readDiskBytesTimed(r, offset, bytes_.data(), bytes_.size())) {
                bytes_.clear();
                usable_ = false;
                return false;
            }
        }
        std::memcpy(out, bytes_.data() + (offset - start_), size_t(length));
        return true;
    }

private:
    static constexpr uint64_t kSize = 1 << 20;
    std::vector<uint8_t> bytes_;
    uint64_t start_ = 0;
    bool usable_ = true;
};

// A compressed file: unit by unit through the LZNT1 reader. Clusters that cannot be read and
// units that do not decompress are zeros, counted as unreadable bytes. False when the runs
// describe less than the file's size (the copy is incomplete).
bool copyCompressed(FileCopy &c, const ByteView &record, int dataOffset, uint64_t realSize, uint64_t partitionStart,
                    int sectorsPerCluster, const std::vector<DataRun> *listedRuns)
{
    const size_t at = size_t(dataOffset);
    const ByteView attribute = record.sub(at, record.size() - at);
    CompressedData file;
    file.runs = listedRuns ? *listedRuns : decodeRunList(attribute, attribute.u16(0x20), SparseRuns::Keep);
    file.clusterSize = uint64_t(sectorsPerCluster) * 512;
    file.unitShift = attribute.u8(0x22) ? attribute.u8(0x22) : 4;
    file.dataSize = realSize;
    file.initializedSize = std::min(realSize, attribute.u64(0x38));
    const uint64_t diskEnd = readableDeviceEnd(c.r);
    ReadWindow window;
    const auto readClusters = [&](int64_t lcn, uint64_t count, uint8_t *out) {
        const uint64_t bytes = count * file.clusterSize;
        const uint64_t offset = runFirstSector(partitionStart, sectorsPerCluster, lcn) * 512;
        if (lcn < 0 || offset >= diskEnd || bytes > diskEnd - offset) {
            noteUnreadable(c.r, c.diskPath, lcn < 0 ? 0 : offset, bytes);
            return false;
        }
        return window.serve(c.r, offset, out, bytes, diskEnd) ||
               readSpan(c, offset, reinterpret_cast<char *>(out), size_t(bytes));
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
            noteUnreadable(c.r, c.diskPath, runFirstSector(partitionStart, sectorsPerCluster, range.lcn) * 512,
                           range.length);
    return result.undescribedBytes == 0;
}

// Output files the copy created: a later file of the same copy with the same name (two deleted
// versions of one file, or two names from disk that map to one safe name) gets its own.
void noteCreated(Recovery &r, const OutputFile &out, const QString &path, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy && out.isOpen())
        r.copy.copiedPaths.insert(path);
}

// `path`, or when this copy already created a file there, the first free "name (k).ext".
// A file that was there before the copy is never renamed around: it is skipped.
QString pathNotYetCopied(const Recovery &r, const QString &path)
{
    if (!r.copy.copiedPaths.contains(path))
        return path;
    for (int k = 2; k < 10000; ++k) {
        const QString numbered = numberedPath(path, k);
        if (!r.copy.copiedPaths.contains(numbered) && !outputExists(numbered))
            return numbered;
    }
    return path;
}

// Why an opened output file is not the whole file, and the disk byte offset of where it stops.
struct Incomplete {
    QString reason; // empty: the file is complete
    int64_t diskOffset = -1;
};

// Counts the end of one output file of a copy; an incomplete one counts as failed.
bool finishFile(Recovery &r, OutputFile &out, const QString &path, const QString &diskPath, ExtractFor purpose,
                const Incomplete &incomplete = {})
{
    const bool closed = out.close();
    if (purpose != ExtractFor::Copy)
        return closed && incomplete.reason.isEmpty();
    return noteFileEnd(r, path, diskPath, closed, out.error(), incomplete.reason, incomplete.diskOffset);
}

// An output file that could not be opened: a copy counts it as skipped or failed.
bool notOpened(Recovery &r, const OutputFile &out, const QString &path, const QString &diskPath, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy)
        noteNotCreated(r, path, diskPath, out.error());
    return false;
}

bool extractResident(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset, const QString &path,
                     const QString &fileName, const QString &diskPath, ExtractProgress progress, ExtractFor purpose)
{
    const uint32_t valueOffset = record.u16(size_t(dataOffset) + 0x14);
    const uint32_t length = record.u16(size_t(dataOffset) + 0x10);
    const uint64_t start = uint64_t(dataOffset) + valueOffset;
    if (valueOffset == 0 || start + length > record.size() || !record.has(size_t(start), length)) {
        if (purpose == ExtractFor::Copy)
            noteCopyFailure(r, diskPath, QStringLiteral("its data lies outside its MFT record"),
                            int64_t(recordSector * kSectorSize));
        return false;
    }
    OutputFile out(path, purpose == ExtractFor::Copy);
    noteCreated(r, out, path, purpose);
    const bool opened = out.isOpen();
    bool written = false;
    if (opened) {
        out.write(record.data() + start, length);
        written = finishFile(r, out, path, diskPath, purpose);
    } else {
        notOpened(r, out, path, diskPath, purpose);
    }
    if (progress != ExtractProgress::None) {
        if (opened)
            r.copy.copiedBytes += length;
        r.ui.text(fileName); // the size shown beside this file's name, not the previous one's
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
            r.copy.copiedMiBBase = int(r.copy.copiedBytes >> 20);
            r.ui.advance(r.copy.copiedMiBBase);
        }
        r.ui.processEvents();
    } else if (progress == ExtractProgress::Extension) {
        r.ui.fileSize(BytesToText(realSize));
        r.ui.text(fileName);
        r.ui.fileRange(int(realSize / 1048510));
    }
}

// `listedRuns`: the runs of a $DATA spread over extension records, merged (the attribute at
// `dataOffset` being its first extent); else the runs are read from the record.
bool extractNonResident(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                        uint64_t partitionStart, int sectorsPerCluster, const QString &path,
                        const QString &fileName, const QString &diskPath, ExtractProgress progress, ExtractFor purpose,
                        const std::vector<DataRun> *listedRuns = nullptr)
{
    const uint32_t runListOffset = record.u16(size_t(dataOffset) + 0x20);
    if (runListOffset < 64 || runListOffset > 512) {
        if (purpose == ExtractFor::Copy)
            noteCopyFailure(r, diskPath, QStringLiteral("damaged run list in its MFT record"),
                            int64_t(recordSector * kSectorSize));
        return false;
    }
    const uint64_t realSize = record.uintN(size_t(dataOffset) + 0x30, 6);
    reportNonResidentStart(r, fileName, realSize, progress);
    std::vector<FileRun> runs = listedRuns ? fileRunsOf(*listedRuns, partitionStart, sectorsPerCluster)
                                           : readFileRuns(r, recordSector, partitionStart, sectorsPerCluster);

    // A file that cannot be created is not read at all.
    OutputFile out(path, purpose == ExtractFor::Copy);
    noteCreated(r, out, path, purpose);
    const bool opened = out.isOpen();
    FileCopy c{r, out, progress, diskPath, std::move(runs)};
    const bool compressed = record.u16(size_t(dataOffset) + 0x0C) & 0x0001;
    bool described = true;
    if (opened && compressed)
        described = copyCompressed(c, record, dataOffset, realSize, partitionStart, sectorsPerCluster, listedRuns);
    else if (opened)
        copyRuns(c, realSize, record.u64(size_t(dataOffset) + 0x38), sectorsPerCluster);
    Incomplete incomplete;
    if (c.cutAtDiskEnd)
        incomplete = {QStringLiteral("its data goes on past the end of the disk: cut there"),
                      int64_t(readableDeviceEnd(r))};
    else if (!described)
        incomplete = {QStringLiteral("its run list ends before its size"), int64_t(recordSector * kSectorSize)};
    const bool written = opened ? finishFile(r, out, path, diskPath, purpose, incomplete)
                                : notOpened(r, out, path, diskPath, purpose);
    if (progress != ExtractProgress::None) {
        if (realSize <= kMiB) {
            r.copy.copiedMiBBase = int(r.copy.copiedBytes >> 20);
            r.ui.advance(r.copy.copiedMiBBase);
        }
        if (opened)
            r.copy.copiedBytes += realSize;
    }
    return written;
}

// Bytes of run data the runs describe.
uint64_t describedBytes(const std::vector<FileRun> &runs, int sectorsPerCluster)
{
    uint64_t bytes = 0;
    for (const FileRun &run : runs)
        bytes += uint64_t(uint32_t(run.clusterCount)) * uint64_t(sectorsPerCluster) * kSectorSize;
    return bytes;
}

// Writes the named stream whose $DATA attribute is at `pos` of `record` to `path`; counts it as
// written, skipped or failed (under `diskPath`).
void writeStream(Recovery &r, const ByteView &record, uint64_t recordSector, int pos, const DataStream &stream,
                 const QString &path, const QString &diskPath, uint64_t partitionStart, int sectorsPerCluster)
{
    const int64_t recordOffset = int64_t(recordSector * kSectorSize);
    std::vector<FileRun> runs;
    if (!stream.resident) {
        runs = decodeFileRuns(record, size_t(runListPos(record, pos)), partitionStart, sectorsPerCluster);
        // Runs that continue in extension records are not in this record: nothing is made up.
        if (stream.startVcn != 0 ||
            (!stream.compressed && describedBytes(runs, sectorsPerCluster) < std::min(stream.size, stream.initializedSize))) {
            noteCopyFailure(r, diskPath, QStringLiteral("its runs continue outside its MFT record: not written"), recordOffset);
            return;
        }
    }
    OutputFile out(path);
    if (!out.isOpen()) {
        noteNotCreated(r, path, diskPath, out.error());
        return;
    }
    r.copy.copiedPaths.insert(path);
    Incomplete incomplete;
    if (stream.resident) {
        const int value = residentValuePos(record, pos);
        const uint32_t length = residentValueLength(record, pos);
        if (record.has(size_t(value), length))
            out.write(record.data() + value, length);
        else
            incomplete = {QStringLiteral("its data lies outside its MFT record"), recordOffset};
    } else {
        FileCopy c{r, out, ExtractProgress::None, diskPath, std::move(runs)};
        if (stream.compressed) {
            if (!copyCompressed(c, record, pos, stream.size, partitionStart, sectorsPerCluster, nullptr))
                incomplete = {QStringLiteral("its run list ends before its size"), recordOffset};
        } else {
            copyRuns(c, stream.size, stream.initializedSize, sectorsPerCluster);
        }
        if (c.cutAtDiskEnd)
            incomplete = {QStringLiteral("its data goes on past the end of the disk: cut there"),
                          int64_t(readableDeviceEnd(r))};
    }
    const bool closed = out.close();
    if (closed && incomplete.reason.isEmpty())
        ++r.copy.streamsWritten;
    else
        noteFileEnd(r, path, diskPath, closed, out.error(), incomplete.reason, incomplete.diskOffset);
}

} // namespace

void copyNamedStreams(Recovery &r, const ByteView &record, uint64_t recordSector, const QString &destFolder,
                      const QString &writtenName, const QString &diskName, uint64_t partitionStart,
                      int sectorsPerCluster)
{
    AttributeCursor cursor(record, cursor::kWholeRecord);
    QSet<QString> seen;
    while (cursor.nextOf({attrData})) {
        const int pos = cursor.position();
        const std::optional<DataStream> stream = decodeDataStream(record.sub(size_t(pos), record.size() - size_t(pos)));
        if (!stream || stream->name.isEmpty() || seen.contains(stream->name))
            continue;
        seen.insert(stream->name);
        ++r.copy.namedStreams;
        if (!r.copyStreams || r.copy.copyCancelled)
            continue;
        const QString streamName = QLatin1Char(':') + stream->name;
        const QString path = copyOutputPath(r, destFolder, writtenName + streamName);
        writeStream(r, record, recordSector, pos, *stream, path, diskPathOf(r, destFolder, diskName + streamName),
                    partitionStart, sectorsPerCluster);
    }
}

namespace {

// Notes the unreadable ranges of the span `reader` just read under `diskPath`; true when none.
bool noteSpanUnreadable(Recovery &r, const CarefulReader &reader, const QString &diskPath, uint64_t lost)
{
    if (lost == 0)
        return true;
    for (const UnreadableDiskRange &u : reader.lastSpanUnreadable())
        noteUnreadable(r, diskPath, u.offset, u.length);
    return false;
}

} // namespace

bool readCopySpan(Recovery &r, CarefulReader &reader, const QString &diskPath, uint64_t offset, char *buf,
                  size_t length)
{
    return noteSpanUnreadable(r, reader, diskPath, reader.read(offset, buf, length));
}

bool readCopySpan(Recovery &r, CarefulReader &reader, const QString &diskPath, uint64_t offset,
                  DiskReadBuffer &buffer, size_t length)
{
    return noteSpanUnreadable(r, reader, diskPath, reader.read(offset, buffer, length));
}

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

namespace {

// Where a file of a copy or the preview goes: a copy always writes one safe name inside the
// folder; the preview writes to its working file.
QString extractionPath(Recovery &r, const QString &destFolder, const QString &fileName, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy)
        return copyOutputPath(r, destFolder, fileName);
    return fileName.isEmpty() ? destFolder : destFolder + safeComponentName(fileName);
}

void keepTimesOfCopy(Recovery &r, const QString &path, const ByteView &baseRecord, ExtractFor purpose)
{
    if (purpose == ExtractFor::Copy && r.copy.copiedPaths.contains(path))
        keepSourceTimes(r, path, standardInformationTimes(baseRecord));
}

// The data attribute at `dataOffset` of `record` (read from `recordSector`) to `destFolder` +
// `fileName`; `listedRuns`, when its runs continue in extension records, are all of them merged.
// A copy then keeps the times of the file's base record `base` and writes its named streams.
bool extractDataAttribute(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                          const ByteView &base, uint64_t baseSector, const std::vector<DataRun> *listedRuns,
                          const QString &destFolder, const QString &fileName, uint64_t partitionStart,
                          int sectorsPerCluster, ExtractProgress progress, ExtractFor purpose)
{
    const QString path = extractionPath(r, destFolder, fileName, purpose);
    const QString diskPath = purpose == ExtractFor::Copy ? diskPathOf(r, destFolder, fileName) : QString();
    const bool written =
        record.u8(size_t(dataOffset) + 0x08) == 0
            ? extractResident(r, record, recordSector, dataOffset, path, fileName, diskPath, progress, purpose)
            : extractNonResident(r, record, recordSector, dataOffset, partitionStart, sectorsPerCluster, path,
                                 fileName, diskPath, progress, purpose, listedRuns);
    keepTimesOfCopy(r, path, base, purpose);
    if (purpose == ExtractFor::Copy && written)
        copyNamedStreams(r, base, baseSector, destFolder, QFileInfo(path).fileName(), fileName, partitionStart,
                         sectorsPerCluster);
    return written;
}

} // namespace

bool extractFileData(Recovery &r, const ByteView &record, uint64_t recordSector, int dataOffset,
                     const QString &destFolder, const QString &fileName, uint64_t partitionStart,
                     int sectorsPerCluster, ExtractProgress progress, ExtractFor purpose)
{
    return extractDataAttribute(r, record, recordSector, dataOffset, record, recordSector, nullptr, destFolder,
                                fileName, partitionStart, sectorsPerCluster, progress, purpose);
}

bool extractListedFileData(Recovery &r, const RecordAttributes &attrs, const QString &destFolder,
                           const QString &fileName, uint64_t partitionStart, int sectorsPerCluster,
                           ExtractProgress progress, ExtractFor purpose)
{
    const PlacedAttribute *data = attrs.primary(attrData);
    if (!data || attrs.all().empty()) {
        if (purpose == ExtractFor::Copy) {
            const int64_t at = attrs.all().empty() ? -1 : int64_t(attrs.all().front().image->sector * kSectorSize);
            noteCopyFailure(r, diskPathOf(r, destFolder, fileName),
                            QStringLiteral("no $DATA found through its attribute list"), at);
        }
        return false;
    }
    const PlacedAttribute &base = attrs.all().front();
    const std::vector<DataRun> runs = attrs.mergedRuns(attrData);
    return extractDataAttribute(r, data->rec(), data->image->sector, data->pos, base.rec(), base.image->sector, &runs,
                                destFolder, fileName, partitionStart, sectorsPerCluster, progress, purpose);
}

QString copyOutputPath(Recovery &r, const QString &destFolder, const QString &diskName)
{
    // Only names of this copy count as taken: a shortened name a copy wrote before is found
    // there again and its file skipped, not written a second time under the next number.
    const OutputName name = outputName(diskName, [&](const QString &candidate) {
        return r.copy.copiedPaths.contains(destFolder + candidate);
    });
    const QString path = pathNotYetCopied(r, destFolder + name.name);
    if (name.renamed || path != destFolder + name.name) {
        ++r.copy.renamedFiles;
        r.copy.renamedPaths.push_back({diskPathOf(r, destFolder, diskName), relativeToCopy(r, path)});
    }
    return path;
}

QString copyFolderPath(Recovery &r, const QString &destFolder, const QString &diskName)
{
    const OutputName name = outputName(diskName, [&](const QString &candidate) {
        return r.copy.copyFolderOrigins.contains(destFolder + candidate + QLatin1Char('/'));
    });
    return destFolder + name.name;
}

void noteCopyFolder(Recovery &r, const QString &destFolder, const QString &diskName, const QString &written)
{
    const QString origin = diskPathOf(r, destFolder, diskName);
    r.copy.copyFolderOrigins.insert(written + QLatin1Char('/'), origin + QLatin1Char('/'));
    // A folder an earlier copy made is listed by that copy's list.
    if (written != destFolder + diskName && r.copy.createdFolders.contains(written))
        r.copy.renamedPaths.push_back({origin, relativeToCopy(r, written)});
}
void handleDataRecord(Recovery &r, uint64_t partitionStart, uint32_t record, int sectorsPerCluster,
                      const QString &destFolder, const QString &fileName)
{
    MftRecordImage image;
    uint64_t sector = 0;
    if (!readMftRecord(r, record, image)) {
        noteCopyFailure(r, diskPathOf(r, destFolder, fileName),
                        QStringLiteral("MFT record %1 holding its data cannot be read").arg(record),
                        mftRecordSector(r, record, sector) ? int64_t(sector * kSectorSize) : -1);
        return;
    }
    const ByteView rec = image.view();
    const int dataOffset = findDataAttribute(rec);
    if (dataOffset < 0) {
        noteCopyFailure(r, diskPathOf(r, destFolder, fileName), QStringLiteral("no data in MFT record %1").arg(record),
                        int64_t(image.sector * kSectorSize));
        return;
    }
    extractFileData(r, rec, image.sector, dataOffset, destFolder, fileName, partitionStart, sectorsPerCluster,
                    ExtractProgress::Extension, ExtractFor::Copy);
}
