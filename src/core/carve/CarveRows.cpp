#include "carve/CarveRows.h"

#include "source/CarvedSource.h"
#include "tree/TreeModel.h"
#include "tree/TreeRows.h"
#include "state/Recovery.h"

#include "tree/NodeModel.h"
#include <QVariant>
#include <map>

const QString kCarvedRootName = QStringLiteral("按文件类型找到的文件");
const QString kCarvedPartialText = QStringLiteral("不完整（只找到开头部分）");

namespace {

constexpr int kExtentsRole = Qt::UserRole + 41;  // QVariantList of offset, length, offset, length ...
constexpr int kCompleteRole = Qt::UserRole + 42; // bool
constexpr int kSectorRole = Qt::UserRole + 43;   // first sector (qulonglong)
const QString kPartialMark = QStringLiteral("部分");

} // namespace

void setCarvedFile(Node item, const CarvedFile &f)
{
    QVariantList extents;
    for (const ByteRange &e : f.extents)
        extents << QVariant::fromValue<qulonglong>(e.offset) << QVariant::fromValue<qulonglong>(e.length);
    item->setData(extents, kExtentsRole);
    item->setData(f.complete, kCompleteRole);
    item->setData(QVariant::fromValue<qulonglong>(f.firstSector), kSectorRole);
}

Node appendCarvedRows(Recovery &r, const CarveResult &result)
{
    Node root = appendVolumeRow(r, r.ui.folderIcon(), kCarvedRootName);
    setSourceOf(root, std::make_shared<CarvedSource>());
    setCellText(r, root, colRead, QStringLiteral("Y"));
    std::map<std::string, std::vector<const CarvedFile *>> byType;
    for (const CarvedFile &f : result.files)
        byType[f.ext].push_back(&f);
    for (const auto &type : byType) {
        Node folder = appendFolderRow(r, root, QString::fromStdString(type.first).toUpper(), 0,
                                                QStringLiteral("Y"));
        for (const CarvedFile *f : type.second) {
            RowTexts texts;
            texts.setSize(f->size);
            if (!f->complete)
                texts.lastAccess = kCarvedPartialText;
            const QString name = QStringLiteral("f%1.%2").arg(f->firstSector).arg(QString::fromStdString(f->ext));
            Node item = appendFileRow(r, folder, name, 0, texts);
            setCellText(r, item, colRecord, QString::number(f->firstSector));
            if (!f->complete)
                setCellText(r, item, colRead, kPartialMark);
            setCarvedFile(item, *f);
        }
    }
    return root;
}

bool isCarvedRoot(Node item)
{
    return item && !item->parent() && isSourceKind(item, SourceKind::Carved);
}

bool restoreCarvedSource(Recovery &r, Node top)
{
    if (top->parent() || top->text() != kCarvedRootName || !cellText(r, top, colFileSystem).isEmpty())
        return false;
    setSourceOf(top, std::make_shared<CarvedSource>());
    return true;
}

bool carvedFileOf(Node item, CarvedFile &file)
{
    if (!item)
        return false;
    const QVariant extents = item->data(kExtentsRole);
    if (!extents.isValid())
        return false;
    const QVariantList list = extents.toList();
    file = CarvedFile();
    for (int i = 0; i + 1 < list.size(); i += 2) {
        file.extents.push_back({list[i].toULongLong(), list[i + 1].toULongLong()});
        file.size += list[i + 1].toULongLong();
    }
    file.complete = item->data(kCompleteRole).toBool();
    file.firstSector = item->data(kSectorRole).toULongLong();
    const QString name = item->text();
    file.ext = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toStdString();
    return true;
}
