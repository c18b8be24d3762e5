// velmo-cli copy of rows picked one by one on a volume written by the ntfs-3g mount: each name of
// a file with hard links comes out under the name its own folder gives it, a junction as a link.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(CliPickedLinks, HardLinksAndAJunctionPickedDirectly)
{
    const QString image = fixturePath(QStringLiteral("ntfs-shapes.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "fixture not unpacked";
    const QString volume = QStringLiteral("形状 32.00MB/");
    const QStringList links{QStringLiteral("报告/年度报告.bin"), QStringLiteral("备份/2024/report-copy.bin"),
                            QStringLiteral("共享/最终版.bin")};
    QTemporaryDir dest;
    QStringList args{QStringLiteral("--disk"), image, QStringLiteral("copy"), QStringLiteral("0")};
    for (const QString &link : links)
        args << QStringLiteral("--pick") << volume + link;
    args << QStringLiteral("--pick") << volume + QStringLiteral("links/junction") << QStringLiteral("--to")
         << dest.path();
    const CliResult run = runVelmoCli(args);
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();

    QString sum;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-shapes")))
        if (row.path == links.first())
            sum = row.sha256;
    for (const QString &link : links)
        EXPECT_EQ(sha256OfFile(dest.filePath(link)), sum) << link.toStdString();
    const QByteArray junction = QFile::encodeName(dest.filePath(QStringLiteral("links/junction")));
    char target[256] = {};
    EXPECT_GT(::readlink(junction.constData(), target, sizeof target - 1), 0) << "written as a link, not entered";
}

} // namespace
