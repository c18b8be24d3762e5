// The window's "按文件类型恢复" action on the card's partition line lists the files found by their
// content; ticking a type folder and saving writes its files with their bytes, and a click on a
// found picture previews it.
#include "GuiTestSupport.h"
#include "OutputSupport.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include "tree/NodeModel.h"
#include <QTest>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// "f<sector>.<ext>" -> sha256 of the card's whole files of type `ext`.
QMap<QString, QString> wholeFilesOfType(const QString &ext)
{
    QMap<QString, QString> out;
    QFile f(fixturePath(QStringLiteral("carve-card.manifest.tsv")));
    f.open(QIODevice::ReadOnly);
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() == 6 && c[1] == ext && c[5] == QLatin1String("1"))
            out[QStringLiteral("f%1.%2").arg(c[4], ext)] = c[3];
    }
    return out;
}

} // namespace

TEST(CarveGui, ActionListsFoundFilesAndATickedTypeFolderCopies)
{
    const QString image = fixturePath(QStringLiteral("carve-card.img"));
    if (!QFile::exists(image))
        GTEST_SKIP() << "fixture not unpacked";
    QTemporaryDir dir;
    TestWindow w({image}, dir.path() + QStringLiteral("/data"));
    w.show();

    QListWidget *list = w.listWidget();
    const int partitionLine = lineStartingWith(list, QStringLiteral("disk"));
    ASSERT_GE(partitionLine, 0);
    list->setCurrentRow(partitionLine);
    QAction *carve = actionNamed(list, QStringLiteral("按文件类型恢复"));
    ASSERT_TRUE(carve);
    int eventsLetThrough = 0;
    w.onProcessEvents = [&eventsLetThrough] { ++eventsLetThrough; };
    carve->trigger();
    EXPECT_GT(eventsLetThrough, 0) << "the window must stay responsive while carving";

    NodeModel *model = w.recovery().model;
    ASSERT_EQ(model->rowCount(), 1);
    Node root = model->item(0, 0);
    EXPECT_EQ(root->text(), QStringLiteral("按文件类型找到的文件"));
    Node jpg = childNamed(root, QStringLiteral("JPG"));
    ASSERT_TRUE(jpg);
    EXPECT_TRUE(childNamed(root, QStringLiteral("DOCX")));
    EXPECT_TRUE(childNamed(root, QStringLiteral("MP4")));
    const QMap<QString, QString> expected = wholeFilesOfType(QStringLiteral("jpg"));
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(jpg->rowCount(), 3); // the two whole pictures and the cut one

    // A click on a found picture shows it.
    Node first = childNamed(jpg, expected.firstKey());
    ASSERT_TRUE(first);
    w.on_treeView_clicked(first->index());
    EXPECT_EQ(sha256OfFile(dir.path() + QStringLiteral("/data/temp")), expected.first());

    jpg->setCheckState(Qt::Checked);
    EXPECT_EQ(root->checkState(), Qt::PartiallyChecked);
    const QString out = dir.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    w.folderAnswer = out;
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("SaveFileButton")), Qt::LeftButton);

    QMap<QString, QString> written;
    for (QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        written[QFileInfo(path).fileName()] = sha256OfFile(path);
    }
    // The two whole pictures; the cut one beside its name as a partial file, named in the report.
    EXPECT_EQ(written.size(), 4) << QStringList(written.keys()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("velmo-failed.txt")));
    int partial = 0;
    for (const QString &name : written.keys())
        partial += name.endsWith(QLatin1String(".velmo-partial"));
    EXPECT_EQ(partial, 1);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(written.value(it.key()), it.value()) << it.key().toStdString();
}
