#include "ntfs/MftLocator.h"

#include "disk/RawReader.h"
#include "ntfs/Attribute.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "state/Recovery.h"

#include <QCoreApplication>

namespace {

constexpr uint64_t kProbeStep = 200;       // sectors between probed records (100 records)
constexpr uint64_t kSearchStep = 99;       // sectors between search probes
constexpr int kSearchProbes = 64559;
constexpr int kSearchRange = 64560;
constexpr uint64_t kThirdCheckSectors = 256; // record 128 of a contiguous $MFT
constexpr uint32_t kThirdCheckRecord = 128;
constexpr int kMaxRelocations = 4;         // bound on the corrected-start restarts

struct RecordAt {
    MftRecordImage image;
    bool read = false;
};

RecordAt readRecordAt(Recovery &r, uint64_t sector)
{
    RecordAt at;
    at.image.sector = sector;
    at.read = ReadDisk1K(r, sector * kSectorSize, at.image.bytes.data());
    return at;
}

bool quickAs(Recovery &r, uint64_t sector, uint32_t n)
{
    return passesQuickCheckAs(readRecordAt(r, sector).image.view(), n);
}

// Records of a contiguous $MFT at `mftSector`, measured every 100 records, then refined record
// by record after the last sound probe (after record 0 when none was sound), so that the records
// past a multiple of 100, and a $MFT of fewer than 100 records, stay reachable.
int32_t probeContiguousMft(Recovery &r, uint64_t mftSector)
{
    int64_t count = 0;
    for (int64_t k = 1; k < (int64_t(1) << 24); ++k) {
        const RecordAt at = readRecordAt(r, mftSector + kProbeStep * uint64_t(k));
        const ByteView rec = at.image.view();
        if (!rec.equals(0, "FIL", 3))
            break;
        if (passesQuickCheck(rec))
            count = 100 * k;
        if (rec.u8(3) != 'E')
            break;
    }
    int64_t refined = count;
    for (int64_t n = count == 0 ? 1 : count + 1; n < count + 100; ++n) {
        if (!passesQuickCheck(readRecordAt(r, mftSector + 2 * uint64_t(n)).image.view()))
            break;
        refined = n + 1;
    }
    return int32_t(refined);
}

uint64_t locate(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t spc, int depth);

// One search probe at sector s; true (with `result`) when it settled the $MFT.
bool trySearchProbe(Recovery &r, uint64_t s, int depth, uint64_t &result)
{
    const RecordAt at = readRecordAt(r, s);
    if (!passesQuickCheck(at.image.view()))
        return false;
    const int32_t number = int32_t(recordNumberOf(at.image.view()));
    const uint64_t q = s - uint64_t(int64_t(int32_t(uint32_t(number) * 2u)));
    const bool zeroAtQ = quickAs(r, q, 0);
    const bool fiveAtQ = quickAs(r, q + 10, 5);
    if (!zeroAtQ) {
        if (!fiveAtQ || depth >= kMaxRelocations)
            return false;
        const uint64_t p = q - kUsualMftOffset;
        locate(r, p, q, 8, depth + 1);
        result = p;
        return true;
    }
    if (!fiveAtQ) {
        // q holds the $MFT mirror: its record 1 points at the mirror, its record 0 at the $MFT.
        if (!quickAs(r, q + 2, 1))
            return false;
        const int64_t u = FirstDataLcn(r, q + 2);
        const uint64_t p = q - 8 * uint64_t(u);
        const int64_t t = FirstDataLcn(r, q);
        const uint64_t m = p + 8 * uint64_t(t);
        if (!quickAs(r, m, 0))
            return false;
        DecodeDataRuns(r, p, m, 8);
        result = p;
        return true;
    }
    if (!quickAs(r, q + kThirdCheckSectors, kThirdCheckRecord))
        return false;
    const int64_t t = FirstDataLcn(r, q);
    const uint64_t p = q - 8 * uint64_t(t);
    DecodeDataRuns(r, p, q, 8);
    result = p;
    return true;
}

uint64_t locate(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t spc, int depth)
{
    r.volumeRunSets.clear();
    r.ui.setStatusText(QCoreApplication::translate("MainWindow", "MFT不正常，快速获取簇流信息"));
    const int32_t count = probeContiguousMft(r, mftSector);
    if (count > 0) {
        r.mftRuns.append(MftRun{mftSector, count});
        VolumeRunSet set;
        set.partitionStart = partitionStart;
        set.sectorsPerCluster = spc;
        set.runs = r.mftRuns;
        r.volumeRunSets.append(set);
        return partitionStart;
    }
    r.ui.range(0, kSearchRange);
    ProgressTicker tick(r.ui, 100, 55);
    for (int i = 1; i <= kSearchProbes; ++i) {
        uint64_t result = 0;
        if (trySearchProbe(r, partitionStart + kSearchStep * uint64_t(i), depth, result))
            return result;
        tick.at(uint64_t(i));
    }
    return partitionStart;
}

} // namespace

uint64_t LocateMftRuns(Recovery &r, uint64_t partitionStart, uint64_t mftSector, int64_t sectorsPerCluster)
{
    return locate(r, partitionStart, mftSector, sectorsPerCluster, 0);
}

int64_t FirstDataLcn(Recovery &r, uint64_t recordSector)
{
    RecordAt at = readRecordAt(r, recordSector);
    if (!passesFullCheck(at.image.view()))
        return 0;
    applyUpdateSequence(at.image.bytes.data(), at.image.bytes.size(), UpdateSequenceKind::MftRecord);
    const ByteView rec = at.image.view();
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

uint64_t BitmapVolumeSectors(Recovery &r, uint64_t mftSector)
{
    uint8_t sector[kSectorSize];
    ReadDisk512(r, (mftSector + 12) * kSectorSize, sector);
    const ByteView rec(sector, sizeof sector);
    if (!passesFullCheckAs(rec, 6))
        return 0;
    const int data = findAttributeFromFirst(rec, {attrData}, cursor::kBitmapSector);
    return data < 0 ? 0 : nonResidentRealSize(rec, data) * 64;
}
