// Named streams written beside their file: stream names come from the disk, so they are mapped
// to one safe, unique name in the file's folder, and a changed one counts as renamed.
#include "NtfsBuilder.h"
#include "TestSupport.h"

#include "output/Extraction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ntfsb;

namespace {

// A resident $DATA attribute named `name` holding `value`.
QByteArray namedData(const QString &name, const QByteArray &value)
{
    const int nameBytes = int(name.size()) * 2;
    const int valueAt = (0x18 + nameBytes + 7) & ~7;
    QByteArray a((valueAt + value.size() + 7) & ~7, '\0');
    const auto put = [&a](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            a[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, 0x80, 4);
    put(4, uint32_t(a.size()), 4);
    put(9, uint32_t(name.size()), 1);
    put(0x0A, 0x18, 2);
    put(0x10, uint32_t(value.size()), 4);
    put(0x14, uint32_t(valueAt), 2);
    for (int i = 0; i < name.size(); ++i)
        put(0x18 + 2 * i, name.at(i).unicode(), 2);
    a.replace(valueAt, value.size(), value);
    return a;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(CopyStreams, StreamNamesStayInTheFolderAndAreUnique)
{
    const QString longName(100, QChar(0x6D41)); // 300 bytes of UTF-8
    RecordBuilder b(30, 1);
    b.standardInformation()
        .resident(0x80, "contents")
        .raw(namedData(QStringLiteral("Zone.Identifier"), "zone"))
        .raw(namedData(QStringLiteral("../../escape"), "up"))
        .raw(namedData(QStringLiteral("a/b"), "slash"))
        .raw(namedData(QStringLiteral("a_b"), "underscore"))
        .raw(namedData(longName, "long"))
        .end();
    const QByteArray image = b.image();

    QTemporaryDir dir;
    const QString dest = dir.path() + QStringLiteral("/");
    TestEngine e({});
    e.r.copy.copyDestination = dest;
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "written" : "counted");
        e.r.copyStreams = write;
        e.r.copy.namedStreams = 0;
        copyNamedStreams(e.r, ByteView(image.constData(), size_t(image.size())), 0, dest, QStringLiteral("f.txt"),
                         QStringLiteral("f.txt"), 0, 8);
        EXPECT_EQ(e.r.copy.namedStreams, 5);
        EXPECT_EQ(e.r.copy.streamsWritten, write ? 5 : 0);
    }
    EXPECT_EQ(e.r.copy.failedFiles, 0);
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(written.size(), 5) << written.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(dest + QStringLiteral("f.txt:Zone.Identifier")), QByteArray("zone"));
    EXPECT_EQ(readFile(dest + QStringLiteral("f.txt:.._.._escape")), QByteArray("up"));
    EXPECT_EQ(readFile(dest + QStringLiteral("f.txt:a_b")), QByteArray("slash"));
    // "a/b" took the name "a_b" would have: the stream named so gets another one.
    EXPECT_TRUE(written.contains(QStringLiteral("f (2).txt:a_b"))) << written.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : written)
        EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
    // Renamed: "../../escape", "a/b", the second "a_b" and the long name.
    EXPECT_EQ(e.r.copy.renamedFiles, 4);
    EXPECT_EQ(e.r.copy.renamedPaths.size(), 4u);
}
