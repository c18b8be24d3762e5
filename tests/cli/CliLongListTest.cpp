// velmo-cli on a deleted file whose $DATA runs continue in dozens of extension records through a
// non-resident $ATTRIBUTE_LIST, deleted as Windows deletes, whose list's cluster was then written
// again: its name and the rest of its runs are found through the extension records' base
// references.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("ntfs-longlist.img");
const QString kFile = QStringLiteral("碎片/碎片文件.bin");

TEST(CliLongList, TheDeletedFileIsListedUnderItsPathAndCopiedWhole)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "fixture not unpacked";
    ManifestRow file;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-longlist")))
        if (row.path == kFile)
            file = row;
    ASSERT_EQ(file.state, QStringLiteral("deleted"));

    const QStringList disk{QStringLiteral("--disk"), fixturePath(kImage)};
    const QString deleted = QStringLiteral("删除过的文件/") + kFile;
    // (Without the content checks of the 30,000 deleted files: this test is about the listing.)
    const CliResult scan = runVelmoCli(disk + QStringList{QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                                          QStringLiteral("--no-check")});
    ASSERT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_TRUE(scan.out.contains(deleted + QLatin1Char('\t'))) << scan.out.toStdString();

    QTemporaryDir dest;
    const CliResult copy = runVelmoCli(disk + QStringList{QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--deleted"),
                                                          QStringLiteral("--pick"), deleted, QStringLiteral("--to"), dest.path()});
    EXPECT_EQ(copy.status, 0) << copy.out.toStdString() << copy.err.toStdString();
    EXPECT_TRUE(copy.out.contains(QStringLiteral(" 0 failed"))) << copy.out.toStdString();
    const QString out = dest.filePath(deleted);
    EXPECT_EQ(QFileInfo(out).size(), file.size);
    EXPECT_EQ(sha256OfFile(out).toLatin1(), file.sha256.toLatin1());
}

} // namespace
