#pragma once
// A small independent reader of one NTFS volume of a fixture image, for tests of the on-disk
// decoders on bytes the real tools wrote: boot sector, $MFT records (any record size, contiguous
// or not), attributes of one record, paths from the $FILE_NAME parents. No attribute lists.
#include "util/ByteView.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

class RawNtfsImage {
public:
    RawNtfsImage(const QString &image, uint64_t startSector);
    bool ok() const { return ok_; }
    uint64_t clusterSize() const { return clusterSize_; }
    uint64_t recordCount() const { return recordCount_; }

    // Record n with its update sequence applied; empty when it is not a FILE record.
    std::vector<uint8_t> record(uint64_t n);
    bool readClusters(int64_t lcn, uint64_t count, uint8_t *out);
    // Each attribute of a record (header and value), in record order.
    static std::vector<ByteView> attributes(const std::vector<uint8_t> &record);
    // The value of a resident attribute.
    static ByteView residentValue(const ByteView &attribute);
    // "dir/name" from the root, by the long (not DOS) $FILE_NAME of each record up the parents.
    QString path(uint64_t n);

private:
    bool readBytes(uint64_t offset, uint8_t *out, uint64_t length);
    QFile file_;
    uint64_t start_ = 0;
    uint64_t clusterSize_ = 0;
    uint64_t recordSize_ = 0;
    uint64_t recordCount_ = 0;
    std::vector<std::pair<int64_t, uint64_t>> mftRuns_; // LCN, clusters
    bool ok_ = false;
};
