// Root listing of a reformatted volume over a synthetic $MFT: which records become rows, their
// sizes and names.
#include "DeletedMftBuilder.h"
#include "MemoryPlatform.h"
#include "NtfsBuilder.h"
#include "TestSupport.h"
#include "deleted/ReformattedRoot.h"
#include "session/RawReader.h"
#include "tree/TreeModel.h"

#include "tree/NodeModel.h"
#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMftSector = 32;

SyntheticRecord rootRec(uint32_t number, uint16_t flags, const QString &name, int64_t size = 0, uint32_t parent = 5)
{
    return syntheticRecord(number, flags, parent, name, size);
}

QString cell(Node parent, int row, int column)
{
    Node c = parent->child(row, column);
    return c ? c->text() : QString();
}

} // namespace

TEST(DeletedReformattedRoot, RootChildrenBecomeRowsAndDeletedFoldersDoNot)
{
    using namespace ntfsb;
    // A file whose $DATA comes after ten other attributes gets no size.
    RecordBuilder late(45, 1);
    late.standardInformation();
    FileNameSpec fn;
    fn.name = QStringLiteral("late.bin");
    late.fileName(fn);
    for (int i = 0; i < 9; ++i)
        late.filler(24);
    late.resident(0x80, QByteArray(50, 'x'));
    late.end();

    QList<SyntheticRecord> records{rootRec(5, 3, "."), rootRec(40, 1, "kept.txt", 1500), rootRec(41, 0, "deleted.txt", 20),
                                   rootRec(42, 3, "Folder"), rootRec(43, 2, "GoneFolder"),
                                   rootRec(44, 1, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 3),
                                   rootRec(46, 1, "elsewhere.txt", 4, 42), rootRec(47, 9, "view.dat")};
    QByteArray region = buildMftRegion(records, 64);
    region.replace(45 * 1024, 1024, late.onDisk());
    QByteArray disk(int(kMftSector * 512) + region.size(), '\0');
    disk.replace(int(kMftSector * 512), region.size(), region);

    MemoryPlatform platform;
    RecordingUi ui;
    ensureQtApp();
    Recovery r(platform, ui);
    platform.addDisk(disk);
    ASSERT_TRUE(openDevice(r, 0));
    r.mftRuns = {MftRun{kMftSector, 64}};
    resetTree(r);
    Node volume = r.model->appendRow(NodeRow(QStringLiteral("vol")));
    listReformattedRoot(r, volume);

    QStringList rows;
    for (int row = 0; row < volume->rowCount(); ++row)
        rows << volume->child(row, 0)->text() + QLatin1Char('|') + cell(volume, row, colSize) + QLatin1Char('|') +
                    cell(volume, row, colRecord) + QLatin1Char('|') + cell(volume, row, colRead);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("kept.txt|1.46KB|40|"), QStringLiteral("deleted.txt|20B|41|"),
                                 QStringLiteral("Folder||42|N"), QStringLiteral("a") + QChar(0) + QStringLiteral("b|3B|44|"),
                                 QStringLiteral("late.bin||45|"), QStringLiteral("view.dat||47|")}));
    EXPECT_TRUE(volume->isCheckable());
    EXPECT_TRUE(volume->isAutoTristate()); // from the root's own record
    EXPECT_TRUE(volume->child(2, 0)->isAutoTristate());
    EXPECT_EQ(ui.rangeMax, 64);
}
