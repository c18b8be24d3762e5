// velmo-cli on the disk line of lost.img: the scan lists one tree per lost volume in disk order,
// and copying from those trees gives the original bytes.
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {
const QString kImage = QStringLiteral("lost.img");

struct CliRun {
    int status = -1;
    QString out, err;
};

CliRun velmo(const QStringList &args)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("velmo-cli")), QStringList{QStringLiteral("--disk"), fixturePath(kImage)} + args);
    p.waitForFinished(300000);
    CliRun run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Row of the disk line in `list`.
QString diskLineRow()
{
    for (const QString &line : velmo({QStringLiteral("list")}).out.split(QLatin1Char('\n'))) {
        const QStringList cols = line.split(QLatin1Char('\t'));
        if (cols.size() == 2 && cols[1].startsWith(QStringLiteral("物理盘")))
            return cols[0];
    }
    return {};
}

// Manifest rows of one volume: path -> sha256 of its files.
QMap<QString, QString> manifestFiles(uint64_t volumeStart)
{
    QMap<QString, QString> files;
    QFile f(QStringLiteral(VELMO_SOURCE_DIR "/tests/fixtures/lost.manifest.tsv"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QStringList cols = in.readLine().split(QLatin1Char('\t'));
        if (cols.size() >= 7 && cols[0] == QString::number(volumeStart) && cols[2] == QLatin1String("file") &&
            cols[5] == QLatin1String("live"))
            files[cols[1]] = cols[4];
    }
    return files;
}

struct CliLost : ::testing::Test {
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture lost.img not unpacked";
        row = diskLineRow();
        ASSERT_FALSE(row.isEmpty());
    }
    QString row;
};

TEST_F(CliLost, ScanOfTheDiskLineListsOneTreePerVolumeInDiskOrder)
{
    const CliRun run = velmo({QStringLiteral("scan"), row});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QStringList volumes;
    for (const QString &line : run.out.split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.section(QLatin1Char('\t'), 0, 0).contains(QLatin1Char('/')))
            volumes << line;
    EXPECT_EQ(volumes, (QStringList{QStringLiteral("恢复的分区1\t\t\t寻\t"), QStringLiteral("恢复的分区2\t\t\t寻\t"),
                                    QStringLiteral("恢复的分区3\t\t\t寻\t"), QStringLiteral("恢复的分区4\t\t\t寻\t")}));
    // Each volume carries its own label file: A, then C (no boot sector), B (backup only), T (past the end).
    const QStringList labels{QStringLiteral("LOSTA"), QStringLiteral("LOSTC"), QStringLiteral("LOSTB"), QStringLiteral("LOSTT")};
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_TRUE(run.out.contains(QStringLiteral("恢复的分区%1/%2.txt\t").arg(i + 1).arg(labels[i]))) << labels[i].toStdString();
}

// Volume 2 was found by its $MFT alone, volume 4 lies past the geometric end of the disk.
TEST_F(CliLost, CopyFromRecoveredVolumesGivesTheOriginalBytes)
{
    struct Volume {
        int row;
        uint64_t start;
    } volumes[] = {{2, 4194304}, {4, 11278630}};
    for (const Volume &v : volumes) {
        QTemporaryDir dest;
        const CliRun run = velmo({QStringLiteral("copy"), row, QStringLiteral("--pick"),
                                  QStringLiteral("恢复的分区%1").arg(v.row), QStringLiteral("--to"), dest.path()});
        ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral(" 0 failed"))) << run.out.toStdString();
        const QMap<QString, QString> files = manifestFiles(v.start);
        ASSERT_FALSE(files.isEmpty());
        for (auto it = files.begin(); it != files.end(); ++it)
            EXPECT_EQ(sha256OfFile(dest.filePath(it.key())), it.value()) << v.start << " " << it.key().toStdString();
    }
}
} // namespace
