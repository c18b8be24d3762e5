#include "output/Preview.h"

#include "carve/CarveOutput.h"
#include "output/RowVerdicts.h"

#include "tree/TreeModel.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"

#include <QFile>
#include <QFileInfo>
#include "tree/FatOutput.h"
#include "tree/FatRows.h"

#include <QModelIndex>
#include "tree/NodeModel.h"
#include <QTextCodec>

QString previewSuffixOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

QString previewUnsupportedText()
{
    return QStringLiteral("此文件编码不支持预览");
}

namespace {

// The bytes are UTF-8: no invalid sequence (one cut off at the end, where a preview stops
// reading, is allowed).
bool isUtf8(const QByteArray &data, QString &text)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    text = utf8->toUnicode(data.constData(), data.size(), &state);
    return state.invalidChars == 0;
}

} // namespace

QString previewTextOf(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return previewUnsupportedText();
    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        isUtf8(data.mid(3), text);
        return text;
    }
    if (isUtf8(data, text))
        return text;
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(data) : QString::fromLocal8Bit(data);
}

void previewClicked(Recovery &r, const QModelIndex &index)
{
    if (r.idle == 0 || !index.isValid())
        return;
    r.idle = 0;
    Node item = r.model->itemFromIndex(index.sibling(index.row(), colName));
    if (previewCarvedFile(r, item)) {
        r.idle = 1;
        return;
    }
    Node top = topLevelItemOf(item);
    if (top && top->row() < r.volumeRunSets.size())
        r.mftRuns = r.volumeRunSets[top->row()].runs;
    r.previewName = rowText(r, item, colName);
    if (item && r.previewName.size() > 1) {
        r.previewExt = previewSuffixOf(r.previewName);
        const VolumeOfItem volume = volumeOf(r, item);
        if (isFatItem(r, item)) {
            const QString target = previewWorkingFile(r, r.previewExt);
            if (!target.isEmpty() && extractFatPreview(r, item, target))
                showPreviewWithVerdict(r, item, target, r.previewExt);
            else
                r.ui.closePreview();
        } else if (volume.ntfs) {
            const QString target = previewWorkingFile(r, r.previewExt);
            if (!target.isEmpty()) {
                const uint32_t record = uint32_t(rowText(r, item, colRecord).toInt());
                // An earlier preview's bytes must never show under this name.
                QFile::remove(target);
                previewRecord(r, volume.partitionStart, record, volume.sectorsPerCluster);
                if (QFileInfo::exists(target)) {
                    showPreviewWithVerdict(r, item, target, r.previewExt);
                } else {
                    r.ui.closePreview();
                    r.ui.setStatusText(QStringLiteral("无法读取此文件，不能预览"));
                }
            } else {
                r.ui.closePreview();
            }
        }
    }
    r.idle = 1;
}
