#include "GuiTestSupport.h"

#include "AppSetup.h"

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QFile>
#include "tree/NodeModel.h"
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// One QApplication for every test of the run (gtest_main provides main()).
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "gui_tests";
        static char *argv[] = {name, nullptr};
        chooseDefaultStyle(argc, argv); // as the program does
        app_ = std::make_unique<QApplication>(argc, argv);
        installFontSubstitutes();
        installQtTranslations(*app_);
        installIconTheme();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void putU32(QByteArray &b, int offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

QString writeSmallMbrImage(const QString &dir, const QString &name)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray mbr(512, '\0');
    const struct {
        uint8_t type;
        uint32_t start, count;
    } parts[] = {{0x07, 2048, 40960}, {0x07, 43008, 40960}};
    for (int i = 0; i < 2; ++i) {
        const int e = 446 + i * 16;
        mbr[e + 4] = char(parts[i].type);
        putU32(mbr, e + 8, parts[i].start);
        putU32(mbr, e + 12, parts[i].count);
    }
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    file.write(mbr);
    QByteArray exfat(512, '\0');
    exfat[0] = char(0xEB);
    exfat[1] = char(0x76);
    exfat[2] = char(0x90);
    exfat.replace(3, 8, "EXFAT   ");
    exfat[510] = char(0x55);
    exfat[511] = char(0xAA);
    file.seek(2048 * 512);
    file.write(exfat);
    file.resize(qint64(90000) * 512);
    return path;
}

void answerNextMessageBox(QMessageBox::StandardButton button, QString *text)
{
    QTimer::singleShot(0, [button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(button))
            return;
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

void saveShot(QWidget *window, const char *name)
{
    const QString dir = qEnvironmentVariable("VELMO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QApplication::processEvents(); // laid out and painted as on screen
    window->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

Node childNamed(Node parent, const QString &name)
{
    for (int i = 0; parent && i < parent->rowCount(); ++i)
        if (parent->child(i, 0) && parent->child(i, 0)->text() == name)
            return parent->child(i, 0);
    return nullptr;
}

Node rowAtPath(Node parent, const QStringList &path)
{
    Node item = parent;
    for (const QString &name : path)
        if (!(item = childNamed(item, name)))
            return {};
    return item;
}

Node topLevelRow(NodeModel *model, const QString &name)
{
    return childNamed(model->invisibleRootItem(), name);
}

QStringList treeTexts(NodeModel *model)
{
    QStringList rows;
    QList<Node> stack{model->invisibleRootItem()};
    while (!stack.isEmpty()) {
        Node at = stack.takeLast();
        if (!at.isRoot()) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->cellText(at.id(), c);
            rows << cells.join(QLatin1Char('|'));
        }
        for (int i = at->rowCount() - 1; i >= 0; --i)
            stack << at->child(i, 0);
    }
    return rows;
}

QAction *actionNamed(QWidget *widget, const QString &text)
{
    for (QAction *action : widget->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

int lineStartingWith(QListWidget *list, const QString &prefix)
{
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text().startsWith(prefix))
            return row;
    return -1;
}
