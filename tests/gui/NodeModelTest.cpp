// The compact node store behind the tree: what a row holds comes back exactly, the model obeys
// Qt's item-model rules while rows are added, sorted and removed, and a view ticks rows as before.
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Builds a checkable leaf row with an optional size text in colSize; with no size argument the
// column stays empty.
NodeRow fileRow(const QString &name, const QString &size = QString())
{
    NodeRow row(name);
    row.checkable = true;
    row.texts[colSize] = size;
    return row;
}

// Lists the names in the current child order, so it reflects sorting and filtering.
QStringList childNames(Node parent)
{
    QStringList names;
    for (int i = 0; i < parent->rowCount(); ++i)
        names << parent->child(i)->text();
    return names;
}

} // namespace

TEST(NodeModel, EveryColumnKeepsItsTextWhateverItHolds)
{
    NodeModel model;
    Node volume = model.appendRow(NodeRow(QStringLiteral("卷")));
    // Texts the store packs (record numbers, repeated sizes and dates) beside ones it cannot.
    const struct {
        int column;
        QString text;
    } cases[] = {
        {colSize, QStringLiteral("1.5KB")},          {colCreated, QStringLiteral("2023年6月1日")},
        {colFileSystem, QStringLiteral("exFAT")},    {colPartitionStart, QStringLiteral("2048")},
        {colRecord, QStringLiteral("4294967295")},   {colRecord, QStringLiteral("007")},
        {colRecord, QStringLiteral("-1")},           {colRecord, QStringLiteral("f12.jpg")},
        {colRead, QStringLiteral("覆")},              {colLastAccess, QStringLiteral("2023/06/01 12:00:00")},
        {colClusterSize, QStringLiteral("8")},       {colName, QString(300, QChar(0x4e2d))},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh row so no case overwrites another; the text is read back both
        // through the node and through the model's index.
        Node row = volume->appendRow(fileRow(QStringLiteral("f")));
        model.setCellText(row.id(), c.column, c.text);
        EXPECT_EQ(volume->child(row->row(), c.column)->text(), c.text) << c.column;
        EXPECT_EQ(model.index(row->row(), c.column, volume->index()).data().toString(), c.text) << c.column;
    }
    // An empty column stays empty, also for the view.
    Node bare = volume->appendRow(NodeRow(QStringLiteral("bare")));
    // Column 0 holds the name. Every other unset column must give an invalid QVariant, not an
    // empty string.
    for (int column = 1; column < kTreeColumns; ++column)
        EXPECT_FALSE(model.index(bare->row(), column, volume->index()).data().isValid()) << column;
    // Twelve cases plus the bare row make 13 children.
    EXPECT_EQ(model.rowCount(volume->index()), int(std::size(cases)) + 1);
}

TEST(NodeModel, FollowsTheItemModelRulesWhileRowsAreAddedSortedAndRemoved)
{
    NodeModel model;
    // Fatal mode aborts on the first broken item-model rule, including rules broken by signals
    // emitted during later changes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("文件大小")});
    Node first = model.appendRow(NodeRow(QStringLiteral("A盘")));
    Node second = model.appendRow(NodeRow(QStringLiteral("B盘")));
    Node folder = first->appendRow(NodeRow(QStringLiteral("folder")));
    for (const char *name : {"c.txt", "a.txt", "b.txt"})
        folder->appendRow(fileRow(QLatin1String(name)));
    for (const char *name : {"z", "y"})
        second->appendRow(fileRow(QLatin1String(name)));

    // A persistent index must follow its row through a sort: a.txt is at row 1 before sorting and
    // row 0 after.
    const QPersistentModelIndex held = folder->child(1)->index(); // a.txt
    // Sorting the volume also sorts the folder's children below it.
    first->sortChildren(colName, Qt::AscendingOrder);
    EXPECT_EQ(childNames(folder), (QStringList{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(held.data().toString(), QStringLiteral("a.txt"));
    EXPECT_EQ(held.row(), 0);
    folder->sortChildren(colName, Qt::DescendingOrder);
    EXPECT_EQ(childNames(folder), (QStringList{"c.txt", "b.txt", "a.txt"}));

    // Removing top row 0 drops A盘 and its whole subtree; B盘 must renumber to row 0 with its
    // children intact.
    EXPECT_TRUE(model.removeRow(0));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.item(0)->text(), QStringLiteral("B盘"));
    EXPECT_EQ(model.item(0)->row(), 0);
    EXPECT_EQ(childNames(model.item(0)), (QStringList{"z", "y"}));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(NodeModel, SortKeepsRowsWithoutTheColumnAfterTheOthersInTheirOrder)
{
    NodeModel model;
    Node volume = model.appendRow(NodeRow(QStringLiteral("v")));
    volume->appendRow(fileRow(QStringLiteral("d"), QStringLiteral("9B")));
    volume->appendRow(fileRow(QStringLiteral("folder1")));
    volume->appendRow(fileRow(QStringLiteral("e"), QStringLiteral("10B")));
    volume->appendRow(fileRow(QStringLiteral("folder2")));
    // Rows without a size text come after sized rows in both directions and keep their insertion
    // order. Without byte counts the texts compare as text, so ascending puts "10B" before "9B"
    // because '1' sorts before '9'.
    volume->sortChildren(colSize, Qt::AscendingOrder);
    EXPECT_EQ(childNames(volume), (QStringList{"e", "d", "folder1", "folder2"}));
    volume->sortChildren(colSize, Qt::DescendingOrder);
    EXPECT_EQ(childNames(volume), (QStringList{"d", "e", "folder1", "folder2"}));
}

// Rows built with their byte counts sort by value ("31B, 114B, 145B", not "114B, 145B, 31B"),
// also where size texts round alike or sizes pass 4 GiB; folders stay last.
TEST(NodeModel, SizesSortByTheirByteCounts)
{
    // The values include pairs that differ by one byte or by 4 KiB, and values above 32 bits, so a
    // narrowed or rounded key would misorder them.
    const uint64_t sizes[] = {114, 145, 31, 2048, 1023, 60000001, 60000000, uint64_t(5) << 32, (uint64_t(5) << 32) + 4096,
                              uint64_t(1) << 40, 0x12345678901ull};
    NodeModel model;
    Node volume = model.appendRow(NodeRow(QStringLiteral("v")));
    volume->appendRow(fileRow(QStringLiteral("folder")));
    for (const uint64_t bytes : sizes) {
        // The size texts (bytes % 7) are unrelated to the real sizes, so the order can only come
        // from sizeBytes.
        NodeRow row = fileRow(QString::number(bytes), QStringLiteral("%1 bytes").arg(bytes % 7)); // texts out of order
        row.sizeBytes = bytes;
        volume->appendRow(row);
    }
    std::vector<uint64_t> ascending(std::begin(sizes), std::end(sizes));
    std::sort(ascending.begin(), ascending.end());
    QStringList expected;
    for (const uint64_t bytes : ascending)
        expected << QString::number(bytes);
    volume->sortChildren(colSize, Qt::AscendingOrder);
    // The folder has no sizeBytes and stays last in both directions.
    EXPECT_EQ(childNames(volume), expected + QStringList{"folder"});
    QStringList descending(expected.rbegin(), expected.rend());
    volume->sortChildren(colSize, Qt::DescendingOrder);
    EXPECT_EQ(childNames(volume), descending + QStringList{"folder"});
}

TEST(NodeModel, AViewTicksRowsAndEveryChangeIsReported)
{
    NodeModel model;
    NodeRow volumeRow(QStringLiteral("v"));
    volumeRow.tristate = true;
    Node volume = model.appendRow(volumeRow);
    NodeRow folderRow(QStringLiteral("deleted folder"));
    folderRow.autoTristate = true;
    Node folder = volume->appendRow(folderRow);
    Node file = folder->appendRow(fileRow(QStringLiteral("f")));
    Node plain = volume->appendRow(NodeRow(QStringLiteral("not checkable")));

    // tristate gives a user-cycled tristate flag, autoTristate a state derived from the children,
    // and checkable a plain user checkbox.
    EXPECT_TRUE(model.flags(volume->index()) & Qt::ItemIsUserTristate);
    EXPECT_TRUE(model.flags(folder->index()) & Qt::ItemIsAutoTristate);
    EXPECT_FALSE(model.flags(folder->index()) & Qt::ItemIsUserTristate);
    EXPECT_TRUE(model.flags(file->index()) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(plain->index()) & Qt::ItemIsUserCheckable);
    // A row that is not checkable has no check state at all, not an unchecked one.
    EXPECT_FALSE(model.index(plain->row(), 0, volume->index()).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(model.index(file->row(), 0, folder->index()).data(Qt::CheckStateRole).toInt(), 0);

    QSignalSpy changes(&model, &NodeModel::itemChanged);
    // setData through the model emits itemChanged once, carrying the changed node.
    EXPECT_TRUE(model.setData(file->index(), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<Node>(), file);
    EXPECT_EQ(file->checkState(), Qt::Checked);
    // A check-state change made on the node is reported too.
    folder->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(folder->checkState(), Qt::PartiallyChecked);

    // A view shows the rows it is asked for; the root's children come without any widget items.
    QTreeView view;
    view.setModel(&model);
    view.expandAll();
    // The volume's two children are the folder and the plain row.
    EXPECT_EQ(view.model()->rowCount(view.model()->index(0, 0)), 2);
    EXPECT_TRUE(view.visualRect(file->index()).isValid());
}

TEST(NodeModel, AFilterShowsPassingFilesWithTheirFoldersAndRestoresEveryRow)
{
    NodeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Node volume = model.appendRow(NodeRow(QStringLiteral("卷")));
    NodeRow folderRow(QStringLiteral("照片"));
    folderRow.tristate = true;
    Node photos = volume->appendRow(folderRow);
    photos->appendRow(fileRow(QStringLiteral("a.jpg")));
    photos->appendRow(fileRow(QStringLiteral("b.txt")));
    photos->appendRow(fileRow(QStringLiteral("c.jpg")));
    NodeRow textsRow(QStringLiteral("文本"));
    textsRow.tristate = true;
    Node texts = volume->appendRow(textsRow);
    texts->appendRow(fileRow(QStringLiteral("d.txt")));
    volume->appendRow(fileRow(QStringLiteral("e.jpg")));

    const auto jpg = [](Node n) { return n->text().endsWith(QStringLiteral(".jpg")); };
    // Passing files stay, together with the folders that hold them; the text folder has no .jpg
    // and disappears. Visible rows are renumbered, so c.jpg is at row 1.
    model.setFilter(jpg);
    ASSERT_TRUE(model.isFiltered());
    EXPECT_EQ(childNames(volume), (QStringList{QStringLiteral("照片"), QStringLiteral("e.jpg")}));
    EXPECT_EQ(childNames(photos), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    EXPECT_EQ(photos->child(1)->row(), 1);
    EXPECT_EQ(model.index(1, 0, model.indexFromItem(photos)).data().toString(), QStringLiteral("c.jpg"));

    // A row added while the filter is on shows until the filter is set again.
    photos->appendRow(fileRow(QStringLiteral("f.txt")));
    EXPECT_EQ(childNames(photos).last(), QStringLiteral("f.txt"));
    model.setFilter(jpg);
    EXPECT_EQ(childNames(photos), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));

    // A null filter restores every row in its original order, including f.txt added while
    // filtering, now at row 3.
    model.setFilter(nullptr);
    EXPECT_FALSE(model.isFiltered());
    EXPECT_EQ(childNames(photos), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.txt"), QStringLiteral("c.jpg"),
                                              QStringLiteral("f.txt")}));
    EXPECT_EQ(childNames(volume),
              (QStringList{QStringLiteral("照片"), QStringLiteral("文本"), QStringLiteral("e.jpg")}));
    EXPECT_EQ(photos->child(3)->row(), 3);
}
