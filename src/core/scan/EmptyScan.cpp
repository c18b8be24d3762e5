#include "scan/EmptyScan.h"

#include "session/RawReader.h"
#include "ntfs/MftRecord.h"
#include "partitions/ForeignFileSystem.h"
#include "state/Recovery.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"

#include "tree/NodeModel.h"
#include <vector>

namespace {

bool treeHasRows(const Recovery &r)
{
    for (int row = 0; row < r.model->rowCount(); ++row)
        if (Node top = r.model->item(row, colName); top && top->rowCount() > 0)
            return true;
    return false;
}

// The file system named by the volume's first bytes; a volume too short for the whole probe is
// looked at in its first 4 KiB.
QString foreignFileSystemAt(Recovery &r, uint64_t start)
{
    std::vector<uint8_t> head(kForeignProbeBytes);
    size_t length = head.size();
    if (!readDiskBytes(r, start * kSectorSize, head.data(), length)) {
        length = 4096;
        if (!readDiskBytes(r, start * kSectorSize, head.data(), length))
            return {};
    }
    return foreignFileSystemName(ByteView(head.data(), length));
}

} // namespace

QString emptyScanText(const QString &fileSystem)
{
    if (fileSystem.isEmpty())
        return QStringLiteral("未找到任何文件或目录");
    return QStringLiteral("未找到任何文件：此分区的文件系统是 %1，本软件只能读取 NTFS、FAT32 和 exFAT 分区")
        .arg(fileSystem);
}

void sayWhenNothingFound(Recovery &r, Node volume, uint64_t start)
{
    if (treeHasRows(r))
        return;
    const QString fileSystem = foreignFileSystemAt(r, start);
    if (volume && !fileSystem.isEmpty())
        setCellText(r, volume, colFileSystem, fileSystem);
    r.ui.setStatusText(emptyScanText(fileSystem));
}

QString noLostVolumeText()
{
    return QStringLiteral("未找到丢失的分区");
}

void sayWhenNoLostVolume(Recovery &r)
{
    // A stopped search keeps its own end text: it did not look everywhere.
    if (r.model->rowCount() == 0 && !r.ui.cancelled())
        r.ui.setStatusText(noLostVolumeText());
}
