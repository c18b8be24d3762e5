#include "tree/ListingWalk.h"

#include "ntfs/DirectoryWalker.h"
#include "ntfs/MftRecord.h"
#include "state/MftRecordReads.h"
#include "state/RecoveryVolume.h"
#include "tree/ItemBuilder.h"
#include "tree/RecycleNames.h"
#include "tree/TreeRows.h"

#include "tree/NodeModel.h"

namespace {

class ListingVisitor : public WalkVisitor {
public:
    ListingVisitor(Recovery &r, Node parentItem, uint64_t partitionStart, int sectorsPerCluster, int expand)
        : r_(r), parentItem_(parentItem), partitionStart_(partitionStart), sectorsPerCluster_(sectorsPerCluster),
          expand_(expand)
    {
    }

    QString nameOf(const FileNameInfo &fn, uint16_t flags) override
    {
        return walkedRecordName(r_, fn, flags, partitionStart_, sectorsPerCluster_);
    }

    void file(uint32_t record, const QString &name, const MftRecordImage &, const RecordAttributes *) override
    {
        if (expand_ == 0 && parentItem_)
            appendFileRow(r_, parentItem_, name, record);
    }

    std::unique_ptr<WalkVisitor> folder(uint32_t record, const QString &name, bool throughList) override
    {
        if (!parentItem_)
            return nullptr;
        return std::make_unique<ListingVisitor>(r_, listingParent(record, name), partitionStart_, sectorsPerCluster_,
                                                throughList ? 1 : expand_);
    }

    void child(uint32_t child, const QString &entryName, int) override
    {
        buildChildItem(r_, parentItem_, partitionStart_, child, sectorsPerCluster_, expand_, entryName);
    }

    void indexUnreadable(uint32_t folder, const std::vector<uint64_t> &blockOffsets, int foundInMft) override
    {
        noteUnreadableIndexBlocks(r_, folder, blockOffsets, foundInMft);
    }

private:
    // The row the children of a listed directory go under.
    Node listingParent(uint32_t record, const QString &name)
    {
        if (record != kRootRecord && expand_ == 0)
            return appendFolderRow(r_, parentItem_, name, record, QStringLiteral("Y"));
        parentItem_->setCheckable(true);
        parentItem_->setUserTristate(true);
        return parentItem_;
    }

    Recovery &r_;
    Node parentItem_;
    uint64_t partitionStart_;
    int sectorsPerCluster_;
    int expand_;
};

} // namespace

void listRecordRows(Recovery &r, Node parentItem, uint64_t partitionStart, uint32_t record,
                    int sectorsPerCluster, int expand, int depth)
{
    const MftReadAhead readAhead(r);
    const RecoveryVolume volume(r, partitionStart, sectorsPerCluster);
    ListingVisitor visitor(r, parentItem, partitionStart, sectorsPerCluster, expand);
    ergodicRecord(volume, record, visitor, depth);
}
