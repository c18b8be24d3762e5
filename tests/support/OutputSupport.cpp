#include "OutputSupport.h"

#include "session/DiskList.h"
#include "output/CheckState.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"

#include <QFile>
#include "tree/NodeModel.h"
#include <QTextStream>
#include <gtest/gtest.h>

QList<ManifestRow> readManifest(const QString &name)
{
    QList<ManifestRow> rows;
    QFile f(fixturePath(name + QStringLiteral(".manifest.tsv")));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    bool header = true;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        if (header) {
            header = false;
            continue;
        }
        const QStringList c = line.split(QLatin1Char('\t'));
        if (c.size() < 7)
            continue;
        rows << ManifestRow{c[1], c[2], c[4], c[5], c[6], c[3].toLongLong(), c[0].toULongLong()};
    }
    return rows;
}

QList<ManifestPartition> readManifestPartitions(const QString &name)
{
    QList<ManifestPartition> partitions;
    QFile f(fixturePath(name + QStringLiteral(".manifest.tsv")));
    if (!f.open(QIODevice::ReadOnly))
        return partitions;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() == 6 && c[0] == QLatin1String("# partition"))
            partitions << ManifestPartition{c[2].toULongLong(), c[3].toULongLong(), c[4], c[5]};
    }
    return partitions;
}

ScannedImage::ScannedImage(const QString &image, bool deleted) : e({image})
{
    refreshDiskList(e.r);
    e.r.recoverDeleted = deleted;
    QObject::connect(e.r.model, &NodeModel::itemChanged,
                     [this](Node item) { propagateCheckState(e.r, item); });
    scanListRow(e.r, 0);
    if (Node top = e.r.model->item(0, 0))
        volumeName = top->text();
}

Node ScannedImage::item(const QString &path)
{
    return findTreePath(e.r, path.isEmpty() ? volumeName : volumeName + QLatin1Char('/') + path);
}

void ScannedImage::tick(const QString &path, bool on)
{
    if (Node i = item(path))
        i->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    else
        ADD_FAILURE() << "no tree path " << path.toStdString();
}
