// velmo-cli list --json: the rows of the text list with the numbers behind them.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(CliList, JsonHoldsEveryRowOfTheTextListWithItsSectors)
{
    // Both fixtures are passed in one run; disk 0 is mbr.img and disk 1 is gpt.img.
    const QString mbr = fixturePath(QStringLiteral("mbr.img"));
    const QString gpt = fixturePath(QStringLiteral("gpt.img"));
    if (!QFileInfo::exists(mbr) || !QFileInfo::exists(gpt))
        GTEST_SKIP() << "fixtures not unpacked";
    const QStringList disks{QStringLiteral("--disk"), mbr, QStringLiteral("--disk"), gpt};
    const CliResult text = runVelmoCli(disks + QStringList{QStringLiteral("list")});
    const CliResult json = runVelmoCli(disks + QStringList{QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(text.status, 0);
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QJsonParseError error{};
    // A parse error leaves an empty array, so the error code is checked before the row counts are
    // compared.
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // One JSON object is expected for each non-empty line of the text list.
    ASSERT_EQ(rows.size(), lines.size());
    int partitions = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_EQ(row[QStringLiteral("row")].toInt(), i);
        // A text line is the row number, a tab, then the JSON "text" field.
        EXPECT_EQ(QString::number(i) + QLatin1Char('\t') + row[QStringLiteral("text")].toString(), lines[i]);
        const int disk = row[QStringLiteral("disk")].toInt();
        EXPECT_EQ(row[QStringLiteral("disk_path")].toString(), disk == 0 ? mbr : gpt);
        // Sector counts are read through QVariant as 64-bit values rather than through toInt.
        const qint64 count = row[QStringLiteral("sector_count")].toVariant().toLongLong();
        if (row[QStringLiteral("kind")].toString() == QLatin1String("partition")) {
            ++partitions;
            // A partition's text line ends with "-" and its sector count.
            EXPECT_TRUE(lines[i].endsWith(QStringLiteral("-%1").arg(count)));
            EXPECT_GT(row[QStringLiteral("start_sector")].toVariant().toLongLong(), 0);
        } else {
            EXPECT_EQ(row[QStringLiteral("kind")].toString(), QStringLiteral("disk"));
            // A disk row's count is its sector total rounded down to a multiple of 16065: 409600
            // gives 25*16065 = 401625, and 327680 gives 20*16065 = 321300.
            EXPECT_EQ(count, (disk == 0 ? 409600 : 327680) / 16065 * 16065);
        }
    }
    // Exactly two rows, one per disk, are not partitions.
    EXPECT_EQ(partitions, rows.size() - 2);
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("start_sector")].toInt(), 2048);
    EXPECT_EQ(rows[0].toObject()[QStringLiteral("label")].toString(), QStringLiteral("资料盘"));

    // list does not accept --all, which is a usage error with status 2.
    EXPECT_EQ(runVelmoCli(disks + QStringList{QStringLiteral("list"), QStringLiteral("--all")}).status, 2);
}
