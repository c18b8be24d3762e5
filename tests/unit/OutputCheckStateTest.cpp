// Tick propagation over a hand-built tree, driven through the model's item-changed signal.
#include "TestSupport.h"
#include "output/CheckState.h"
#include "output/TickedItems.h"

#include "tree/NodeModel.h"
#include <functional>
#include <gtest/gtest.h>

namespace {

Node folder(Node parent, const QString &name)
{
    NodeRow row(name);
    row.autoTristate = true;
    return parent->appendRow(row);
}

Node file(Node parent, const QString &name)
{
    NodeRow row(name);
    row.checkable = true;
    return parent->appendRow(row);
}

struct CheckTree : ::testing::Test {
    TestEngine e{QStringList{}};
    Node volume, docs, deep, deeper;
    Node a, b, leaf, top2;

    void SetUp() override
    {
        Node root = e.r.model->invisibleRootItem();
        volume = folder(root, QStringLiteral("vol"));
        top2 = folder(root, QStringLiteral("other volume"));
        docs = folder(volume, QStringLiteral("docs"));
        a = file(docs, QStringLiteral("a.txt"));
        b = file(docs, QStringLiteral("b.txt"));
        deep = folder(volume, QStringLiteral("deep"));
        deeper = folder(deep, QStringLiteral("deeper"));
        leaf = file(deeper, QStringLiteral("leaf.bin"));
        QObject::connect(e.r.model, &NodeModel::itemChanged,
                         [this](Node item) { propagateCheckState(e.r, item); });
    }
    static int state(Node item) { return checkStateOf(item); }
};

TEST_F(CheckTree, FolderTickReachesEveryDescendantAndUntickClearsThem)
{
    volume->setCheckState(Qt::Checked);
    for (Node i : {volume, docs, a, b, deep, deeper, leaf})
        EXPECT_EQ(state(i), 2) << i->text().toStdString();
    EXPECT_EQ(state(top2), 0); // other top-level items are independent
    volume->setCheckState(Qt::Unchecked);
    for (Node i : {volume, docs, a, b, deep, deeper, leaf})
        EXPECT_EQ(state(i), 0) << i->text().toStdString();
}

TEST_F(CheckTree, PartialTickClimbsAndFullTickMakesParentChecked)
{
    a->setCheckState(Qt::Checked);
    EXPECT_EQ(state(docs), 1);
    EXPECT_EQ(state(volume), 1);
    b->setCheckState(Qt::Checked);
    EXPECT_EQ(state(docs), 2);
    EXPECT_EQ(state(volume), 1); // "deep" is still unchecked

    leaf->setCheckState(Qt::Checked); // only child: deeper and deep become checked, volume too
    EXPECT_EQ(state(deeper), 2);
    EXPECT_EQ(state(deep), 2);
    EXPECT_EQ(state(volume), 2);
}

TEST_F(CheckTree, UntickOfLastTickedChildClimbsToTopLevel)
{
    leaf->setCheckState(Qt::Checked);
    EXPECT_EQ(state(volume), 1);
    leaf->setCheckState(Qt::Unchecked);
    EXPECT_EQ(state(deeper), 0);
    EXPECT_EQ(state(deep), 0);
    EXPECT_EQ(state(volume), 0);
}

TEST_F(CheckTree, PartialChildMakesAncestorsPartialAndNonTristateParentIsLeftAlone)
{
    // A partial child wins even when all its siblings are checked.
    docs->setCheckState(Qt::Checked);
    deep->setCheckState(Qt::Checked);
    EXPECT_EQ(state(volume), 2);
    a->setCheckState(Qt::Unchecked);
    EXPECT_EQ(state(docs), 1);
    EXPECT_EQ(state(volume), 1);

    // A parent that is not tristate does not take the partial state.
    docs->setAutoTristate(false);
    docs->setCheckState(Qt::Unchecked); // not tristate: its children are not touched
    EXPECT_EQ(state(b), 2);
    a->setCheckState(Qt::Unchecked);
    EXPECT_EQ(state(docs), 0); // a unchecked, b checked: partial, not taken by docs
}

TEST_F(CheckTree, NonCheckableChildKeepsStateButItsChildrenAreTicked)
{
    deeper->setCheckable(false);
    deeper->setData(QVariant(), Qt::CheckStateRole);
    deep->setCheckState(Qt::Checked);
    EXPECT_FALSE(deeper->data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(state(leaf), 2);
}

TEST_F(CheckTree, AcceptedChangeClearsSizeAndStatusAndBusyEngineChangesOnlyTheItem)
{
    e.r.size.selectedBytes = 1234;
    a->setCheckState(Qt::Checked);
    EXPECT_EQ(e.r.size.selectedBytes, 0u);
    ASSERT_FALSE(e.ui.statusTexts.isEmpty());
    EXPECT_EQ(e.ui.statusTexts.last(), QString());

    e.r.idle = 0; // another long operation runs
    e.r.size.selectedBytes = 99;
    volume->setCheckState(Qt::Checked);
    EXPECT_EQ(state(b), 0);
    EXPECT_EQ(e.r.size.selectedBytes, 99u);
}

// The one walk of the ticked rows that size and copy use for every source: what it enters,
// takes and leaves for a tick, a folder taken whole or walked, a folder left out, a stop.
TEST_F(CheckTree, TickedRowsWalkEntersTakesAndLeaves)
{
    struct Case {
        const char *what;
        std::function<void(CheckTree &)> tick;
        bool takesWhole;
        QString refuse;  // a folder `enter` leaves out
        int stopAfter;   // takes before goOn says stop (-1: never)
        QStringList events;
    };
    const QList<Case> cases{
        {"one file", [](CheckTree &t) { t.a->setCheckState(Qt::Checked); }, true, {}, -1,
         {"enter docs", "take a.txt", "leave docs"}},
        {"folder taken whole", [](CheckTree &t) { t.deep->setCheckState(Qt::Checked); }, true, {}, -1,
         {"take deep"}},
        {"folder walked", [](CheckTree &t) { t.deep->setCheckState(Qt::Checked); }, false, {}, -1,
         {"enter deep", "enter deeper", "take leaf.bin", "leave deeper", "leave deep"}},
        {"folder left out", [](CheckTree &t) { t.volume->setCheckState(Qt::Checked); }, false,
         QStringLiteral("docs"), -1, {"enter deep", "enter deeper", "take leaf.bin", "leave deeper", "leave deep"}},
        {"stopped", [](CheckTree &t) { t.volume->setCheckState(Qt::Checked); }, false, {}, 1,
         {"enter docs", "take a.txt", "leave docs"}},
    };
    for (const Case &c : cases) {
        volume->setCheckState(Qt::Unchecked);
        c.tick(*this);
        QStringList events;
        int takes = 0;
        TickedRowSteps steps;
        steps.goOn = [&] { return c.stopAfter < 0 || takes < c.stopAfter; };
        steps.take = [&](Node item) {
            events << QStringLiteral("take ") + item->text();
            ++takes;
        };
        steps.takesWhole = [&](Node) { return c.takesWhole; };
        steps.enter = [&](Node folder) {
            if (folder->text() == c.refuse)
                return false;
            events << QStringLiteral("enter ") + folder->text();
            return true;
        };
        steps.leave = [&](Node folder) { events << QStringLiteral("leave ") + folder->text(); };
        walkTickedRows(e.r, volume, steps);
        EXPECT_EQ(events, c.events) << c.what;
    }
}

} // namespace
