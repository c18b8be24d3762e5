// velmo-cli copy's result on a volume written by the ntfs-3g mount: the summary line with every
// count, failures on stderr with their disk offsets, --json with the lists, a second copy into
// the same folder, and named streams written with --streams.
#include "CliRunner.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString kImage = QStringLiteral("ntfs-shapes.img");
const QString kVolume = QStringLiteral("形状 32.00MB/");

struct CliCopyResult : ::testing::Test {
    QTemporaryDir dest;
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture ntfs-shapes.img not unpacked";
    }
    CliResult copy(const QStringList &folders, const QStringList &flags = {})
    {
        QStringList args{QStringLiteral("--disk"), fixturePath(kImage), QStringLiteral("copy"), QStringLiteral("0"),
                         QStringLiteral("--pick")};
        for (const QString &folder : folders)
            args << kVolume + folder;
        return runVelmoCli(args << QStringLiteral("--to") << dest.path() << flags);
    }
};

QString lastLine(const QString &out) { return out.trimmed().section(QLatin1Char('\n'), -1); }

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// Every file below `folder` with its sha256, relative paths.
QHash<QString, QByteArray> contents(const QString &folder)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size() + 1), QFileInfo(path).isSymLink() ? "link" : sha256Of(path));
    }
    return files;
}

} // namespace

// Placeholders whose contents are elsewhere fail: each failure is on stderr with its reason and
// the disk byte of its MFT record, and the same in --json; exit 1.
TEST_F(CliCopyResult, FailuresAreListedWithTheirDiskOffsets)
{
    const CliResult run = copy({QStringLiteral("placeholders"), QStringLiteral("报告")}, {QStringLiteral("--json")});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
    ASSERT_FALSE(o.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("written")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("failed")).toInt(), 2);
    EXPECT_EQ(o.value(QStringLiteral("skipped")).toInt(), 0);
    EXPECT_EQ(o.value(QStringLiteral("unreadableBytes")).toDouble(), 0);
    EXPECT_FALSE(o.value(QStringLiteral("complete")).toBool());
    const QJsonArray failures = o.value(QStringLiteral("failures")).toArray();
    ASSERT_EQ(failures.size(), 2);
    // The $MFT starts at cluster 4 of the volume at sector 2048 (4 KiB clusters).
    const double mftStart = 2048 * 512 + 4 * 4096;
    QStringList paths;
    for (const QJsonValue &v : failures) {
        const QJsonObject f = v.toObject();
        const QString path = f.value(QStringLiteral("path")).toString();
        paths << path;
        const double offset = f.value(QStringLiteral("diskOffset")).toDouble();
        EXPECT_GE(offset, mftStart) << path.toStdString();
        EXPECT_EQ(std::fmod(offset - mftStart, 1024), 0) << path.toStdString();
        EXPECT_TRUE(f.value(QStringLiteral("reason")).toString().contains(QStringLiteral("not recovered")));
        EXPECT_TRUE(run.err.contains(QStringLiteral("%1: ").arg(path))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("(disk byte %1)").arg(qint64(offset)))) << run.err.toStdString();
    }
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("placeholders/cloud.bin"), QStringLiteral("placeholders/dedup.bin")}));
}

// A second copy into the same folder: every file is already there, so all are skipped (names
// that had to be shortened are found again, not written under the next number), nothing else
// is written, exit 0.
TEST_F(CliCopyResult, SecondCopyIntoTheSameFolderSkipsEveryFile)
{
    const QStringList folders{QStringLiteral("长文件名"), QStringLiteral("孤代理"), QStringLiteral("报告"),
                              QStringLiteral("links")};
    const CliResult first = copy(folders);
    EXPECT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(lastLine(first.out), QStringLiteral("written 7 files, 10555 bytes, 0 failed, 0 skipped (already there), "
                                                  "2 renamed, 0 bytes unreadable"));
    const QHash<QString, QByteArray> before = contents(dest.path());

    const CliResult second = copy(folders);
    EXPECT_EQ(second.status, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_EQ(lastLine(second.out), QStringLiteral("written 0 files, 0 bytes, 0 failed, 7 skipped (already there), "
                                                   "0 renamed, 0 bytes unreadable"));
    EXPECT_EQ(contents(dest.path()), before);
}

// Named streams: counted without --streams and nothing written for them; with --streams each is
// written beside its file or folder as NAME:STREAM, bit-exact.
TEST_F(CliCopyResult, NamedStreamsAreCountedAndWrittenWithStreams)
{
    const CliResult counted = copy({QStringLiteral("streams")}, {QStringLiteral("--json")});
    EXPECT_EQ(counted.status, 0) << counted.err.toStdString();
    QJsonObject o = QJsonDocument::fromJson(counted.out.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("streams")).toInt(), 3) << counted.out.toStdString();
    EXPECT_EQ(o.value(QStringLiteral("streamsWritten")).toInt(), 0);
    for (const QString &name : contents(dest.path()).keys())
        EXPECT_FALSE(name.contains(QLatin1Char(':'))) << name.toStdString();

    QTemporaryDir withStreams;
    const CliResult written = runVelmoCli({QStringLiteral("--disk"), fixturePath(kImage), QStringLiteral("copy"),
                                           QStringLiteral("0"), QStringLiteral("--pick"), kVolume + QStringLiteral("streams"),
                                           QStringLiteral("--to"), withStreams.path(), QStringLiteral("--streams")});
    EXPECT_EQ(written.status, 0) << written.out.toStdString() << written.err.toStdString();
    EXPECT_TRUE(written.out.contains(QStringLiteral("named streams: 3, 3 written"))) << written.out.toStdString();
    EXPECT_EQ(lastLine(written.out), QStringLiteral("written 1 files, 19 bytes, 0 failed, 0 skipped (already there), "
                                                    "0 renamed, 0 bytes unreadable"));
    int checked = 0;
    for (const ManifestRow &row : readManifest(QStringLiteral("ntfs-shapes"))) {
        if (row.kind != QLatin1String("stream"))
            continue;
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(sha256Of(withStreams.filePath(row.path)), row.sha256.toLatin1());
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}
