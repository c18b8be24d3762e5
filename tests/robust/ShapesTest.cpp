// Shapes no sound volume has: folders that contain themselves or each other. Every operation
// ends, and the copy writes a bounded number of files and folders.
#include "HostileVolume.h"
#include "RobustSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int entriesBelow(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && n < 100000) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

TEST(DiskShapes, FolderCyclesEndEveryOperation)
{
    const QList<HostileRecord> records = {
        // A folder listing itself twice, and a file.
        {90, true, true, QStringLiteral("loop"), 5, {},
         {{90, QStringLiteral("x")}, {90, QStringLiteral("y")}, {91, QStringLiteral("f.txt")}}},
        {91, false, true, QStringLiteral("f.txt"), 90, QByteArray("in loop"), {}},
        // Two folders listing each other twice.
        {92, true, true, QStringLiteral("ping"), 5, {}, {{93, QStringLiteral("pong")}, {93, QStringLiteral("pong2")}}},
        {93, true, true, QStringLiteral("pong"), 92, {}, {{92, QStringLiteral("ping")}, {92, QStringLiteral("ping2")}}},
        // A deleted folder whose parent chain is a cycle.
        {94, true, false, QStringLiteral("gone"), 95, {}, {}},
        {95, true, false, QStringLiteral("gone2"), 94, {}, {}},
        {96, false, false, QStringLiteral("lost.txt"), 94, QByteArray("lost"), {}},
    };
    TempDisk disk(hostileDisk(records, {{90, QStringLiteral("loop")}, {92, QStringLiteral("ping")}}));
    QTemporaryDir dest;
    RobustEngine e({disk.path()});
    const OperationsReport report = runEveryOperation(e, dest.path(), false, 20);
    EXPECT_GT(report.treeRows, 0);
    // A copy that walked the cycles only as far as their depth limit would write thousands of
    // entries per level; a walk that visits each folder once writes a handful.
    EXPECT_LT(entriesBelow(dest.path()), 2000);
}

// Record 0 of the $MFT claims a run of half a billion clusters (two billion records) on a 16 MiB
// disk: the scans end without trying to hold or read records the disk cannot have.
TEST(DiskShapes, OversizedMftRunEndsEveryOperation)
{
    const QList<HostileRecord> records = {
        {64, false, true, QStringLiteral("kept.txt"), 5, QByteArray("kept"), {}},
        {65, false, false, QStringLiteral("deleted.txt"), 5, QByteArray("deleted"), {}},
    };
    TempDisk disk(hostileDisk(records, {{64, QStringLiteral("kept.txt")}}, 0x1FFFFFFF));
    QTemporaryDir dest;
    RobustEngine e({disk.path()});
    const OperationsReport report = runEveryOperation(e, dest.path(), false, 20);
    EXPECT_GT(report.treeRows, 0);
    EXPECT_TRUE(filesBelow(dest.path()).join(QLatin1Char(' ')).contains(QStringLiteral("kept.txt")));
}
