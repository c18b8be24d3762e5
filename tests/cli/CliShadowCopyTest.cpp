// Shadow copies of a real Windows Server 2003 volume (vss_2003.raw): the copies listed after their
// partition, and every copy's tree and file bytes as libvshadow's own mount and The Sleuth Kit
// read them (vss_2003.manifest.tsv); a damaged store leaves the volume itself scannable.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kImage = QStringLiteral("vss_2003.raw");
constexpr int kCopies = 6;
constexpr uint64_t kVolumeByte = 63 * 512;

struct Entry {
    QString kind;
    qint64 size = 0;
    QString sha256;
};

struct Manifest {
    QStringList times;                 // "YYYY-MM-DD HH:MM:SS", oldest first
    QMap<int, QMap<QString, Entry>> live; // by copy (0 = the volume as it is), then path
};

Manifest readShadowManifest()
{
    Manifest m;
    QFile f(fixturePath(QStringLiteral("vss_2003.manifest.tsv")));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList c = line.split(QLatin1Char('\t'));
        if (c.value(0) == QLatin1String("# time")) {
            // "Jun 04, 2019 23:43:01.484375000 UTC"
            const QDateTime t = QLocale::c().toDateTime(c[1].left(21), QStringLiteral("MMM dd, yyyy HH:mm:ss"));
            m.times << t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else if (c.size() == 7 && c[5] == QLatin1String("live")) {
            m.live[c[0].toInt()][c[1]] = {c[2], c[3].toLongLong(), c[4]};
        }
    }
    return m;
}

QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(&f);
    return QString::fromLatin1(sha.result().toHex());
}

CliResult cli(const QString &image, QStringList args)
{
    return runVelmoCli(QStringList{QStringLiteral("--disk"), image} + args);
}

// The tree of list row `row` below its volume row: path -> size column.
QMap<QString, QString> scannedTree(const QString &image, int row)
{
    QMap<QString, QString> tree;
    const CliResult run = cli(image, {QStringLiteral("scan"), QString::number(row), QStringLiteral("--all")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList c = line.split(QLatin1Char('\t'));
        const int slash = c[0].indexOf(QLatin1Char('/'));
        if (slash > 0)
            tree[c[0].mid(slash + 1)] = c.value(1);
    }
    return tree;
}

// A writable sparse copy of the fixture with `bytes` written at volume byte `offset`.
QString damagedCopy(const QTemporaryDir &dir, uint64_t offset, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("damaged.raw"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), fixturePath(kImage), path}), 0);
    QFile f(path);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(qint64(kVolumeByte + offset));
    f.write(bytes);
    return path;
}

class CliShadowCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(fixturePath(kImage)))
            GTEST_SKIP() << "fixture vss_2003.raw not unpacked";
        manifest = readShadowManifest();
        ASSERT_EQ(manifest.times.size(), kCopies);
    }
    Manifest manifest;
};

TEST_F(CliShadowCopy, CopiesAreListedOldestFirstAfterTheirPartition)
{
    const CliResult run = cli(fixturePath(kImage), {QStringLiteral("list")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 + kCopies);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\tdisk0:")));
    for (int n = 1; n <= kCopies; ++n) {
        SCOPED_TRACE(n);
        // The partition's line with the copy in place of the label; the same sector count at its end.
        EXPECT_TRUE(lines[n].startsWith(QStringLiteral("%1\tdisk0:    卷影副本%1 %2  ").arg(n).arg(manifest.times[n - 1])))
            << lines[n].trimmed().toStdString();
        EXPECT_EQ(lines[n].right(10), lines[0].right(10));
    }
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("7\t物理盘0")));
}

// Every copy's tree (names and sizes) and the bytes of every file as the copy command writes them
// equal what vshadowmount + fls/icat give for that copy; row 0 is the volume as it is.
TEST_F(CliShadowCopy, EveryCopysTreeAndFileBytesMatchTheIndependentReaders)
{
    for (int copy = 0; copy <= kCopies; ++copy) {
        SCOPED_TRACE(copy);
        const QMap<QString, Entry> &expected = manifest.live[copy];
        const QMap<QString, QString> tree = scannedTree(fixturePath(kImage), copy);
        EXPECT_EQ(QSet<QString>(tree.keyBegin(), tree.keyEnd()), QSet<QString>(expected.keyBegin(), expected.keyEnd()));
        // The large store files of "System Volume Information" are checked in copies 0 and 1 only.
        QStringList picks;
        const QString volume = copy == 0 ? QStringLiteral("Новый том ") : QStringLiteral("卷影副本%1").arg(copy);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (it->kind == QLatin1String("file") && (copy <= 1 || it->size < 16 * 1024 * 1024))
                picks << volume + QLatin1Char('/') + it.key();
        QTemporaryDir dest;
        const CliResult run = cli(fixturePath(kImage), QStringList{QStringLiteral("copy"), QString::number(copy),
                                                                   QStringLiteral("--pick")} +
                                                           picks + QStringList{QStringLiteral("--to"), dest.path()});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral(" 0 failed"))) << run.out.toStdString();
        for (const QString &pick : picks) {
            const QString path = pick.mid(volume.size() + 1);
            SCOPED_TRACE(path.toStdString());
            const QString out = dest.filePath(path);
            EXPECT_EQ(QFileInfo(out).size(), expected[path].size);
            EXPECT_EQ(sha256Of(out), expected[path].sha256);
        }
    }
}

// Files deleted from the volume since a copy was made come out whole from the newest copy that
// holds them.
TEST_F(CliShadowCopy, FilesGoneFromTheVolumeComeOutWholeFromACopy)
{
    QMap<QString, int> newest; // path -> newest copy holding it
    for (int copy = 1; copy <= kCopies; ++copy)
        for (auto it = manifest.live[copy].begin(); it != manifest.live[copy].end(); ++it)
            if (it->kind == QLatin1String("file") && !manifest.live[0].contains(it.key()))
                newest[it.key()] = copy;
    ASSERT_GE(newest.size(), 40);
    QMap<int, QStringList> byCopy;
    for (auto it = newest.begin(); it != newest.end(); ++it)
        byCopy[it.value()] << QStringLiteral("卷影副本%1/").arg(it.value()) + it.key();
    QTemporaryDir dest;
    for (auto it = byCopy.begin(); it != byCopy.end(); ++it) {
        const CliResult run = cli(fixturePath(kImage), QStringList{QStringLiteral("copy"), QString::number(it.key()),
                                                                   QStringLiteral("--pick")} +
                                                           it.value() + QStringList{QStringLiteral("--to"), dest.path()});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
    }
    for (auto it = newest.begin(); it != newest.end(); ++it)
        EXPECT_EQ(sha256Of(dest.filePath(it.key())), manifest.live[it.value()][it.key()].sha256) << it.key().toStdString();
}

// A damaged store header or an unknown version: the list says the copies cannot be read, a scan
// of that line fails with the reason, and the volume itself still scans whole.
TEST_F(CliShadowCopy, DamagedCopiesAreSaidAndTheVolumeStillScans)
{
    struct Case {
        const char *name;
        uint64_t offset;
        QByteArray bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"store header", 0x258F8000, QByteArray("\xde\xad\xbe\xef", 4), "store block list header"},
        {"version", 0x1E00 + 16, QByteArray("\x07\x00\x00\x00", 4), "unknown shadow-copy version 7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString image = damagedCopy(dir, c.offset, c.bytes);
        const CliResult list = cli(image, {QStringLiteral("list")});
        ASSERT_EQ(list.status, 0) << list.err.toStdString();
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << list.out.toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\tdisk0:    卷影副本 无法读取："))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QLatin1String(c.reason))) << lines[1].toStdString();
        const CliResult scan = cli(image, {QStringLiteral("scan"), QStringLiteral("1")});
        EXPECT_EQ(scan.status, 1);
        EXPECT_TRUE(scan.err.contains(QLatin1String(c.reason))) << scan.err.toStdString();
        EXPECT_TRUE(scan.out.isEmpty());
        const QMap<QString, QString> tree = scannedTree(image, 0);
        EXPECT_EQ(QSet<QString>(tree.keyBegin(), tree.keyEnd()),
                  QSet<QString>(manifest.live[0].keyBegin(), manifest.live[0].keyEnd()));
    }
}

// A damaged block list of store 3: copies 1 to 3 read through it and say so on their lines;
// copies 4 to 6 still read whole.
TEST_F(CliShadowCopy, ADamagedStoreLeavesTheNewerCopiesReadable)
{
    QTemporaryDir dir;
    const QString image = damagedCopy(dir, 0x258FC000, QByteArray(16, '\x5A'));
    const CliResult list = cli(image, {QStringLiteral("list")});
    const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 + kCopies);
    for (int n = 1; n <= kCopies; ++n)
        EXPECT_EQ(lines[n].contains(QStringLiteral(" 无法读取：invalid store block list header")), n <= 3)
            << lines[n].trimmed().toStdString();
    const CliResult scan = cli(image, {QStringLiteral("scan"), QStringLiteral("3")});
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(scan.err.contains(QStringLiteral("卷影副本3 无法读取："))) << scan.err.toStdString();
    const QMap<QString, QString> tree = scannedTree(image, 4);
    EXPECT_EQ(QSet<QString>(tree.keyBegin(), tree.keyEnd()),
              QSet<QString>(manifest.live[4].keyBegin(), manifest.live[4].keyEnd()));
}

} // namespace

namespace {

// versions prints each distinct content once, oldest first, with the copies and times that hold
// it; copy --version N writes that copy's bytes.
TEST_F(CliShadowCopy, VersionsGiveEachDistinctContentOnceAndCopyOne)
{
    for (const QString &path : {QStringLiteral("Текстовый документ.txt"), QStringLiteral("Копия (25) Текстовый документ.txt")}) {
        SCOPED_TRACE(path.toStdString());
        // Expected from the manifest: copies 1..6, then the volume as it is (0).
        QStringList order, expected;
        QMap<QString, QStringList> copiesOf;
        QMap<QString, QStringList> timesOf;
        QMap<QString, qint64> sizeOf;
        for (int copy : {1, 2, 3, 4, 5, 6, 0}) {
            if (!manifest.live[copy].contains(path))
                continue;
            const Entry &e = manifest.live[copy][path];
            if (!copiesOf.contains(e.sha256))
                order << e.sha256;
            copiesOf[e.sha256] << QString::number(copy);
            timesOf[e.sha256] << (copy == 0 ? QStringLiteral("current") : manifest.times[copy - 1]);
            sizeOf[e.sha256] = e.size;
        }
        for (const QString &sha : order) {
            const QStringList &t = timesOf[sha];
            expected << copiesOf[sha].join(QLatin1Char(',')) + QLatin1Char('\t') +
                            (t.size() == 1 ? t[0] : t.first() + QStringLiteral("..") + t.last()) + QLatin1Char('\t') +
                            QString::number(sizeOf[sha]) + QLatin1Char('\t') + sha;
        }
        const CliResult run = cli(fixturePath(kImage), {QStringLiteral("versions"), QStringLiteral("0"), path});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }
    QTemporaryDir dest;
    const CliResult copy = cli(fixturePath(kImage),
                               {QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--version"), QStringLiteral("1"),
                                QStringLiteral("--pick"), QStringLiteral("Текстовый документ.txt"), QStringLiteral("--to"),
                                dest.path()});
    EXPECT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(sha256Of(dest.filePath(QStringLiteral("Текстовый документ.txt"))),
              manifest.live[1][QStringLiteral("Текстовый документ.txt")].sha256);
    const CliResult missing = cli(fixturePath(kImage), {QStringLiteral("versions"), QStringLiteral("0"), QStringLiteral("no such file")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("neither the volume nor any of its shadow copies")));
}

} // namespace
