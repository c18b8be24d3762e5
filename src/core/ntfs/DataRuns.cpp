/*
 * Decodes NTFS run lists into cluster runs and derives from them sector-based runs for file data
 * and for the $MFT. decodeRunList is the one parser. decodeFileRuns keeps holes, while
 * decodeMftRuns stops at one and turns clusters into record counts. mergeExtentsByVcn joins the
 * run lists of an attribute's extents into one list in VCN order, filling gaps with holes.
 */
#include "ntfs/DataRuns.h"

#include "ntfs/Attribute.h"
#include "ntfs/MftRecord.h"

#include <algorithm>
#include <limits>

std::vector<DataRun> decodeRunList(const ByteView &view, size_t offset, SparseRuns sparse)
{
    std::vector<DataRun> runs;
    // Offsets are deltas, so the LCN carries from run to run; a hole leaves it unchanged for the
    // next run.
    int64_t lcn = 0;
    size_t pos = offset;
    // Every run takes at least two bytes, so the list ends within the view.
    while (view.has(pos, 1)) {
        const uint8_t header = view.u8(pos);
        const size_t lengthSize = header & 0x0F;
        const size_t offsetSize = header >> 4;
        // A zero header byte has length size 0, so the list's terminator ends the loop here.
        if (lengthSize < 1 || lengthSize > 4 || offsetSize > 4)
            break;
        if (offsetSize == 0 && sparse == SparseRuns::EndList)
            break;
        if (!view.has(pos + 1, lengthSize + offsetSize))
            break;
        DataRun run;
        run.length = view.uintN(pos + 1, lengthSize);
        // FileRun and MftRun store counts as int32_t, so a length that does not fit ends the list.
        if (run.length > uint64_t(std::numeric_limits<int32_t>::max()))
            break;
        if (offsetSize == 0) {
            run.sparse = true;
        } else {
            // Header 0x21 with bytes 10 00 04: a length of 0x10 = 16 clusters, and the LCN moves
            // by 0x0400 = 1024.
            lcn += view.intN(pos + 1 + lengthSize, offsetSize);
        }
        run.lcn = lcn;
        runs.push_back(run);
        pos += 1 + lengthSize + offsetSize;
    }
    return runs;
}

uint64_t runFirstSector(uint64_t partitionStart, int64_t sectorsPerCluster, int64_t lcn)
{
    return partitionStart + uint64_t(sectorsPerCluster) * uint64_t(lcn);
}

int dataAttributeForRuns(const ByteView &rec)
{
    return findWithCursor(rec, {attrData}, cursor::kMftData);
}

std::vector<FileRun> decodeFileRuns(const ByteView &view, size_t offset, uint64_t partitionStart,
                                    int64_t sectorsPerCluster)
{
    std::vector<FileRun> runs;
    for (const DataRun &run : decodeRunList(view, offset, SparseRuns::Keep)) {
        FileRun fr;
        fr.startSector = run.sparse ? 0 : runFirstSector(partitionStart, sectorsPerCluster, run.lcn);
        fr.clusterCount = int32_t(run.length);
        fr.sparse = run.sparse;
        runs.push_back(fr);
    }
    return runs;
}

std::vector<MftRun> decodeMftRuns(const ByteView &view, size_t offset, uint64_t partitionStart,
                                  int64_t sectorsPerCluster, uint64_t recordLimit, uint32_t recordBytes)
{
    const uint64_t recordSectors = recordBytes >= 512 ? recordBytes / 512 : 2;
    std::vector<MftRun> runs;
    uint64_t records = 0;
    for (const DataRun &run : decodeRunList(view, offset, SparseRuns::EndList)) {
        MftRun mr;
        mr.startSector = runFirstSector(partitionStart, sectorsPerCluster, run.lcn);
        // Records from sectors: spc 8 and 100 clusters give 800 sectors, which is 400 records of
        // 1024 bytes at 2 sectors each.
        const int32_t count = int32_t(uint64_t(uint32_t(sectorsPerCluster)) * run.length / recordSectors);
        mr.recordCount = count;
        if (count > 0) {
            // Once the limit is used up, the next run that holds records ends the list; runs of
            // zero records before it are still kept.
            if (records >= recordLimit)
                break;
            mr.recordCount = int32_t(std::min<uint64_t>(uint64_t(count), recordLimit - records));
            records += uint64_t(mr.recordCount);
        }
        runs.push_back(mr);
    }
    return runs;
}

std::vector<DataRun> mergeExtentsByVcn(std::vector<RunExtent> extents)
{
    // The sort is stable, so extents with the same first VCN keep their input order and the first
    // of them wins below.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const RunExtent &a, const RunExtent &b) { return a.firstVcn < b.firstVcn; });
    std::vector<DataRun> merged;
    uint64_t covered = 0;
    for (const RunExtent &extent : extents) {
        // This extent starts inside clusters an earlier extent already covered, so it is dropped
        // whole.
        if (extent.firstVcn < covered)
            continue;
        // Extents at VCN 0 (10 clusters) and VCN 16 give the 10 clusters, a 6-cluster hole, then
        // the second extent's runs.
        if (extent.firstVcn > covered) {
            DataRun gap;
            gap.length = extent.firstVcn - covered;
            gap.sparse = true;
            merged.push_back(gap);
        }
        covered = extent.firstVcn;
        for (const DataRun &run : extent.runs) {
            merged.push_back(run);
            covered += run.length;
        }
    }
    return merged;
}
