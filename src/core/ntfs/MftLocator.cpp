#include "ntfs/MftLocator.h"

#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "ntfs/RecordAttributes.h"

namespace {

constexpr uint64_t kProbeRecords = 100;    // records between probes of a contiguous $MFT
constexpr uint64_t kSearchStep = 99;       // sectors between search probes
constexpr uint64_t kThirdCheckSectors = 256; // record 128 of a contiguous $MFT
constexpr uint32_t kThirdCheckRecord = 128;
constexpr int kMaxRelocations = 4;         // bound on the corrected-start restarts

// The record of `recordBytes` at `sector`; zeros when it cannot be read.
MftRecordImage readRecordAt(VolumeReader &reader, uint64_t sector, uint32_t recordBytes = kMftRecordSize)
{
    MftRecordImage image;
    image.sector = sector;
    image.size = recordBytes;
    if (!reader.read(sector * kSectorSize, image.bytes.data(), image.size))
        image.bytes.fill(0);
    return image;
}

bool quickAs(VolumeReader &reader, uint64_t sector, uint32_t n)
{
    return passesQuickCheckAs(readRecordAt(reader, sector).view(), n);
}

// The record at `recordSector` with its update sequence applied; false when it fails the full check.
bool readSoundRecord(VolumeReader &reader, uint64_t recordSector, MftRecordImage &image,
                     uint32_t recordBytes = kMftRecordSize)
{
    image = readRecordAt(reader, recordSector, recordBytes);
    if (!passesFullCheck(image.view()))
        return false;
    applyUpdateSequence(image.bytes.data(), image.size, UpdateSequenceKind::MftRecord);
    return true;
}

// Records of a contiguous $MFT at `mftSector`, measured every 100 records, then refined record
// by record after the last sound probe (after record 0 when none was sound), so that the records
// past a multiple of 100, and a $MFT of fewer than 100 records, stay reachable.
int32_t probeContiguousMft(VolumeReader &reader, uint64_t mftSector, uint32_t recordBytes)
{
    const uint64_t recordSectors = recordBytes / kSectorSize;
    int64_t count = 0;
    for (int64_t k = 1; k < (int64_t(1) << 24); ++k) {
        const MftRecordImage image = readRecordAt(reader, mftSector + kProbeRecords * recordSectors * uint64_t(k), recordBytes);
        const ByteView rec = image.view();
        if (!rec.equals(0, "FIL", 3))
            break;
        if (passesQuickCheck(rec))
            count = 100 * k;
        if (rec.u8(3) != 'E')
            break;
    }
    int64_t refined = count;
    for (int64_t n = count == 0 ? 1 : count + 1; n < count + 100; ++n) {
        if (!passesQuickCheck(readRecordAt(reader, mftSector + recordSectors * uint64_t(n), recordBytes).view()))
            break;
        refined = n + 1;
    }
    return int32_t(refined);
}

struct Search {
    VolumeReader &reader;
    uint64_t recordLimit;
    const MftSearchProgress &progress;
    uint32_t recordBytes; // of the contiguous $MFT measured at the expected place
};

MftLocation locate(const Search &search, uint64_t partitionStart, uint64_t mftSector, int64_t spc, int depth);

// The volume at `p` whose record 0 lies at `recordSector` (8 sectors per cluster).
MftLocation decodedAt(const Search &search, uint64_t p, uint64_t recordSector)
{
    MftLocation location;
    location.partitionStart = p;
    location.runsStart = p;
    location.sectorsPerCluster = 8;
    if (auto runs = mftRunsOfRecord(search.reader, p, recordSector, 8, search.recordLimit)) {
        location.found = true;
        location.runs = std::move(*runs);
    }
    return location;
}

// One search probe at sector s; true (with `result`) when it settled the $MFT.
bool trySearchProbe(const Search &search, uint64_t s, int depth, MftLocation &result)
{
    VolumeReader &reader = search.reader;
    const MftRecordImage at = readRecordAt(reader, s);
    // A record of the older layout carries no number, so it cannot say where record 0 lies.
    if (!passesQuickCheck(at.view()) || !carriesRecordNumber(at.view()))
        return false;
    const int32_t number = int32_t(recordNumberOf(at.view()));
    const uint64_t q = s - uint64_t(int64_t(int32_t(uint32_t(number) * 2u)));
    const bool zeroAtQ = quickAs(reader, q, 0);
    const bool fiveAtQ = quickAs(reader, q + 10, 5);
    if (!zeroAtQ) {
        if (!fiveAtQ || depth >= kMaxRelocations)
            return false;
        const uint64_t p = q - kUsualMftOffset;
        result = locate(search, p, q, 8, depth + 1);
        result.partitionStart = p;
        return true;
    }
    if (!fiveAtQ) {
        // q holds the $MFT mirror: its record 1 points at the mirror, its record 0 at the $MFT.
        if (!quickAs(reader, q + 2, 1))
            return false;
        const int64_t u = FirstDataLcn(reader, q + 2);
        const uint64_t p = q - 8 * uint64_t(u);
        const int64_t t = FirstDataLcn(reader, q);
        const uint64_t m = p + 8 * uint64_t(t);
        if (!quickAs(reader, m, 0))
            return false;
        result = decodedAt(search, p, m);
        return true;
    }
    if (!quickAs(reader, q + kThirdCheckSectors, kThirdCheckRecord))
        return false;
    const int64_t t = FirstDataLcn(reader, q);
    const uint64_t p = q - 8 * uint64_t(t);
    result = decodedAt(search, p, q);
    return true;
}

MftLocation locate(const Search &search, uint64_t partitionStart, uint64_t mftSector, int64_t spc, int depth)
{
    MftLocation location;
    location.partitionStart = partitionStart;
    location.runsStart = partitionStart;
    location.sectorsPerCluster = spc;
    const int32_t count = probeContiguousMft(search.reader, mftSector, depth == 0 ? search.recordBytes : kMftRecordSize);
    if (count > 0) {
        location.found = true;
        location.runs.push_back(MftRun{mftSector, count});
        return location;
    }
    if (search.progress)
        search.progress(0);
    for (int i = 1; i <= kMftSearchProbes; ++i) {
        if (trySearchProbe(search, partitionStart + kSearchStep * uint64_t(i), depth, location))
            return location;
        if (search.progress)
            search.progress(i);
    }
    return location;
}

} // namespace

std::optional<std::vector<MftRun>> mftRunsOfRecord(VolumeReader &reader, uint64_t partitionStart,
                                                   uint64_t recordSector, int64_t sectorsPerCluster,
                                                   uint64_t recordLimit, uint32_t recordBytes)
{
    MftRecordImage image;
    if (!readSoundRecord(reader, recordSector, image, recordBytes))
        return std::nullopt;
    const ByteView rec = image.view();
    const int data = dataAttributeForRuns(rec);
    if (data < 0)
        return std::nullopt;
    std::vector<MftRun> runs =
        decodeMftRuns(rec, size_t(runListPos(rec, data)), partitionStart, sectorsPerCluster, recordLimit, recordBytes);
    if (findWithCursor(rec, {attrAttributeList}, cursor::kWholeRecord) < 0)
        return runs;
    // A fragmented $MFT: the runs its base record holds reach its extension records, which hold
    // the rest.
    NtfsGeometry geometry;
    geometry.sectorsPerCluster = uint64_t(sectorsPerCluster);
    geometry.mftRecordBytes = recordBytes;
    const Volume first = volumeAt(reader, partitionStart, geometry, runs);
    const RecordAttributes attrs = RecordAttributes::read(first, 0, image);
    return mftRunsOf(attrs.mergedRuns(attrData), partitionStart, sectorsPerCluster, recordLimit, recordBytes);
}

MftLocation locateMft(VolumeReader &reader, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster,
                      uint64_t recordLimit, const MftSearchProgress &progress, uint32_t recordBytes)
{
    return locate(Search{reader, recordLimit, progress, recordBytes}, partitionStart, mftSector, sectorsPerCluster, 0);
}

int64_t FirstDataLcn(VolumeReader &reader, uint64_t recordSector)
{
    MftRecordImage image;
    if (!readSoundRecord(reader, recordSector, image))
        return 0;
    const ByteView rec = image.view();
    const int data = findAttributeFromFirst(rec, {attrData}, cursor::kExtension);
    if (data < 0)
        return 0;
    const size_t runs = size_t(runListPos(rec, data));
    const uint8_t header = rec.u8(runs);
    const size_t lengthSize = header & 0x0F;
    const size_t offsetSize = header >> 4;
    if (lengthSize < 1 || lengthSize > 4 || offsetSize < 1 || offsetSize > 4)
        return 0;
    return rec.intN(runs + 1 + lengthSize, offsetSize);
}

uint64_t BitmapVolumeSectors(VolumeReader &reader, uint64_t mftSector)
{
    uint8_t sector[kSectorSize];
    if (!reader.read((mftSector + 12) * kSectorSize, sector, sizeof sector))
        return 0;
    const ByteView rec(sector, sizeof sector);
    if (!passesFullCheckAs(rec, 6))
        return 0;
    const int data = findAttributeFromFirst(rec, {attrData}, cursor::kBitmapSector);
    return data < 0 ? 0 : nonResidentRealSize(rec, data) * 64;
}
