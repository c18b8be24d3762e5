#include "deleted/DeletedPlacement.h"

#include "disk/SizeText.h"
#include "state/Recovery.h"
#include "deleted/DeletedRows.h"
#include "util/HeapReserve.h"

#include <QHash>
#include "tree/NodeModel.h"
#include <vector>

namespace {

constexpr uint32_t kLostRowRecord = 0;
constexpr uint32_t kDeletedRowRecord = 5;
// Heap taken by one deleted-file row: four items, the texts, the parent's child slots.
constexpr size_t kRowBytes = 1024;

bool isDirectoryFlags(int32_t flags) { return flags == 2 || flags == 3; }
bool isDeletedFlags(int32_t flags) { return flags == 0 || flags == 2; }
// Deleted records that get a row: those whose name was read.
bool isShownDeleted(const MftRecordTable &records, int i)
{
    return isDeletedFlags(records[i].flags) && records.hasName(i);
}

// How a parent chain ended.
struct ChainEnd {
    bool lost = false;      // the path above the chain's top is gone
    uint32_t lostParent = 0; // then: the number of the parent that was lost
};

class Placement {
public:
    explicit Placement(Recovery &r)
        : r_(r), n_(uint32_t(r.mftRecords.size())), chainStamp_(r.mftRecords.size(), 0)
    {
    }

    void place(uint32_t record)
    {
        if (r_.mftRecords.item(int(record)))
            return;
        const ChainEnd end = buildChain(record);
        for (int k = int(r_.parentChain.size()) - 1; k >= 0; --k) {
            const uint32_t current = uint32_t(r_.parentChain[k]);
            Node parent = (end.lost && k == r_.parentChain.size() - 1)
                                        ? lostFolder(end.lostParent)
                                        : r_.mftRecords.item(int(r_.mftRecords[int(current)].parentRecord));
            if (parent && !r_.mftRecords.item(int(current)))
                r_.mftRecords.setItem(int(current), appendItem(parent, current));
        }
    }

private:
    // parentChain = [record, its parent, ...] up to the first ancestor that already has a row.
    // Every step appends a record not yet in the chain, so the walk ends within N steps.
    ChainEnd buildChain(uint32_t record)
    {
        ++stamp_;
        r_.parentChain.clear();
        r_.parentChain.append(int32_t(record));
        chainStamp_[record] = stamp_;
        uint32_t p = r_.mftRecords[int(record)].parentRecord;
        for (;;) {
            if (p >= n_ || chainStamp_[p] == stamp_)
                return {true, p};
            const MftRecordInfo &parent = r_.mftRecords[int(p)];
            if (p == kDeletedRowRecord || p == kLostRowRecord)
                return {};
            if (!isDirectoryFlags(parent.flags))
                return {true, p};
            if (r_.mftRecords.item(int(p)))
                return {};
            r_.parentChain.append(int32_t(p));
            chainStamp_[p] = stamp_;
            p = parent.parentRecord;
        }
    }

    Node lostFolder(uint32_t parent)
    {
        Node &folder = lostFolders_[parent];
        if (!folder)
            folder = appendLostFolderRow(r_, r_.mftRecords.item(int(kLostRowRecord)), parent);
        return folder;
    }

    Node appendItem(Node parent, uint32_t record)
    {
        const MftRecordInfo &info = r_.mftRecords[int(record)];
        const bool folder = isDirectoryFlags(info.flags);
        const QString name = r_.mftRecords.name(int(record));
        const QIcon icon = info.flags == 0 ? r_.ui.fileTypeIcon(name) : r_.ui.folderIcon();
        const QString text = name.contains(QLatin1String("RECYCLE")) ? QStringLiteral("回收站") : name;
        const QString size = BytesToText(uint64_t(info.size));
        return rows_.append(parent, icon, text, folder, folder ? nullptr : &size, record,
                            {info.created, info.accessed, info.modified}, uint64_t(info.size));
    }

    Recovery &r_;
    const uint32_t n_;
    std::vector<uint32_t> chainStamp_; // stamp of the chain a record was last put in
    uint32_t stamp_ = 0;
    QHash<uint32_t, Node> lostFolders_;
    RecordRows rows_;
};

} // namespace

void collectRecycleRecord(Recovery &r, int record)
{
    const QStringView name = r.mftRecords.nameView(record);
    if (name.startsWith(QLatin1String("$R")) && name != QLatin1String("$RECYCLE.BIN") && record > 20)
        r.recycleDataRecords.append(record);
    if (name.startsWith(QLatin1String("$I")))
        r.recycleInfoRecords.append(record);
}

void placeDeletedRecords(Recovery &r)
{
    const int n = r.mftRecords.size();
    r.ui.setStatusText(QStringLiteral("加入到目录树中"));
    r.ui.range(0, n - 1);
    r.ui.setStatusText(QStringLiteral("扫描步骤共两步：正在执行第二步"));
    r.ui.text(QStringLiteral("扫描步骤共两步：正在执行第二步"));

    size_t rows = 0;
    for (int j = 0; j < n; ++j)
        rows += isShownDeleted(r.mftRecords, j);
    reserveHeapForRows(rows * kRowBytes);

    Placement placement(r);
    for (int j = 0; j < n; ++j) {
        r.ui.advance(j);
        if (isShownDeleted(r.mftRecords, j)) {
            r.ui.processEvents();
            placement.place(uint32_t(j));
        }
        collectRecycleRecord(r, j);
    }
}
