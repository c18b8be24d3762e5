// The directory walker over a fuzzed $MFT: the root listing and one-level listings of the first
// records (index roots, index records of $INDEX_ALLOCATION, attribute lists, the item builder),
// then a copy walk from the root into a private folder, from which nothing may escape.
#include "FuzzSupport.h"

#include "ntfs/DirectoryWalker.h"
#include "ntfs/MftRecord.h"
#include "util/ByteView.h"

#include <QStandardItem>
#include <QStandardItemModel>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = makeFuzzFolder();
    // The fuzzed disk (256 MiB at most) is one volume: $MFT where its boot sector says, index
    // records and file data anywhere on it.
    FuzzEngine e(data, size, 28);
    const int32_t records = int32_t(std::clamp<size_t>(size / 1024 + 1, 6, 256));
    const int spc = setUpFuzzVolume(e, records).sectorsPerCluster;
    QStandardItem *volume = new QStandardItem(QStringLiteral("volume"));
    e.r->model->appendRow(volume);
    QString destPath;
    ergodicRecord(*e.r, volume, 0, kRootRecord, spc, 0, destPath, 0);
    for (uint32_t n = 0; n < uint32_t(std::min(records, 24)); ++n) {
        auto *item = new QStandardItem(QString::number(n));
        volume->appendRow(item);
        ergodicRecord(*e.r, item, 0, n, spc, 1, destPath, 0);
    }
    e.r->copyMode = 1;
    e.ui.folderAnswer = folder;
    QString copyPath = folder + QLatin1Char('/');
    ergodicRecord(*e.r, nullptr, 0, kRootRecord, spc, 0, copyPath, 0);
    e.r->copyMode = 0;
    e.r->sizingMode = 1;
    QString sizePath;
    ergodicRecord(*e.r, nullptr, 0, kRootRecord, spc, 0, sizePath, 0);
    removeFuzzFolder(folder);
    return 0;
}
