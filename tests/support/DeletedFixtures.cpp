#include "DeletedFixtures.h"

#include "TestSupport.h"
#include "session/RawReader.h"
#include "ntfs/DataRuns.h"
#include "ntfs/MftRecord.h"
#include "tree/TreeModel.h"
#include "output/Extraction.h"
#include "state/Recovery.h"
#include "state/MftRecordReads.h"
#include "scan/MftRuns.h"

#include "tree/NodeModel.h"

Node findTreeRow(Node parent, const QStringList &path)
{
    Node item = parent;
    for (const QString &part : path) {
        Node next = nullptr;
        for (int row = 0; item && row < item->rowCount() && !next; ++row)
            if (item->child(row, 0) && item->child(row, 0)->text() == part)
                next = item->child(row, 0);
        item = next;
    }
    return item;
}

Node findTopRow(NodeModel *model, const QString &text)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->item(row, 0)->text() == text)
            return model->item(row, 0);
    return nullptr;
}

QString rowText(Node item, int column)
{
    if (!item)
        return {};
    Node cell = item->parent() ? item->parent()->child(item->row(), column)
                                         : item->model()->item(item->row(), column);
    return cell ? cell->text() : QString();
}

int openNtfsVolume(Recovery &r, uint64_t start, uint64_t &mftSector)
{
    if (!openDevice(r, 0))
        return 0;
    uint8_t boot[512];
    ReadDisk512(r, start * 512, boot);
    const ByteView b(boot, sizeof boot);
    if (!b.equals(0, "\xEB\x52\x90", 3))
        return 0;
    const int spc = b.u8(13);
    mftSector = start + uint64_t(spc) * b.u32(48);
    r.mftRuns.clear();
    r.volumeRunSets.clear();
    DecodeDataRuns(r, start, mftSector, spc);
    return spc;
}

QString extractRecordSha(Recovery &r, uint32_t record, uint64_t start, int spc, const QString &folder,
                         const QString &name)
{
    MftRecordImage image;
    if (!readMftRecord(r, record, image))
        return {};
    const int data = findDataAttribute(image.view());
    if (data < 0)
        return {};
    extractFileData(r, image.view(), image.sector, data, folder + QLatin1Char('/'), name, start, spc,
                    ExtractProgress::None, ExtractFor::Copy);
    return sha256OfFile(folder + QLatin1Char('/') + name);
}
