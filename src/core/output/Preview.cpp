#include "output/Preview.h"

#include "output/RowVerdicts.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "source/VolumeSource.h"
#include "state/Recovery.h"
#include "tree/NodeModel.h"
#include "tree/TreeModel.h"

#include <QModelIndex>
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

// Writes the file of `item` to the working file of its suffix and shows it; a folder, a file of
// a suffix not previewed or one above the source's limit closes the preview.
void previewFile(Recovery &r, const VolumeSource &source, Node item)
{
    r.previewExt = previewSuffixOf(r.previewName);
    const QString target = isFolderItem(item) ? QString() : previewWorkingFile(r, r.previewExt);
    const std::optional<uint64_t> size = item->sizeBytes();
    if (target.isEmpty() || (size && *size > source.previewLimit())) {
        r.ui.closePreview();
        return;
    }
    if (source.writeContent(r, item, target)) {
        showPreviewWithVerdict(r, item, target, r.previewExt);
    } else {
        r.ui.closePreview();
        r.ui.setStatusText(QStringLiteral("无法读取此文件，不能预览"));
    }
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
    const SourceRef source = sourceOf(item);
    r.previewName = rowText(r, item, colName);
    if (source && item && r.previewName.size() > 1)
        previewFile(r, *source, item);
    r.idle = 1;
}
