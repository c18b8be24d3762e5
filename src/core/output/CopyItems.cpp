#include "output/CopyItems.h"

#include "output/CheckState.h"
#include "output/CopyReport.h"
#include "output/OutputFile.h"
#include "output/SelectedSize.h"
#include "output/TickedItems.h"
#include "output/WalkerOutput.h"
#include "state/Recovery.h"
#include "source/VolumeSource.h"
#include "tree/TreeModel.h"

#include "tree/NodeModel.h"

#include <cstring>

namespace {

const QString kSourceDiskWarning = QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘");

bool anyTopLevelTicked(const Recovery &r)
{
    for (int row = 0; row < r.model->rowCount(); ++row) {
        Node item = r.model->item(row, 0);
        const int state = checkStateOf(item);
        if (isFolderItem(item) && (state == 1 || state == 2))
            return true;
    }
    return false;
}

void resetCopyCounters(Recovery &r)
{
    const bool cancelled = r.copy.copyCancelled;
    r.copy = CopyJob();
    r.copy.copyCancelled = cancelled;
    r.unreadableIndexBlocks.clear();
}

QString countsText(const Recovery &r)
{
    QString text = QStringLiteral("写入 %1 个文件，失败 %2 个").arg(r.copy.copiedFiles).arg(r.copy.failedFiles);
    if (!r.copy.skippedPaths.isEmpty())
        text += QStringLiteral("，跳过 %1 个（已存在）").arg(r.copy.skippedPaths.size());
    if (r.copy.unreadableBytes > 0)
        text += QStringLiteral("，%1 字节无法读取（已填零）").arg(r.copy.unreadableBytes);
    if (!r.copy.copyFailureList.isEmpty())
        text += QStringLiteral("，失败的文件列在 %1").arg(r.copy.copyFailureList);
    return text;
}

// Files left alone because they were already there: said after the completion text.
QString skippedText(const Recovery &r)
{
    return r.copy.skippedPaths.isEmpty() ? QString() : QStringLiteral("（跳过 %1 个已存在的文件）").arg(r.copy.skippedPaths.size());
}

} // namespace

bool copyComplete(const Recovery &r)
{
    return !r.copy.copyCancelled && r.copy.failedFiles == 0 && r.copy.unreadableBytes == 0;
}

namespace {

// Everything ticked was already in the destination: nothing new was written.
bool onlySkipped(const Recovery &r)
{
    return copyComplete(r) && r.copy.copiedFiles == 0 && !r.copy.skippedPaths.isEmpty();
}

QString onlySkippedText(const Recovery &r)
{
    return QStringLiteral("没有写入新文件：%1 个文件在目标文件夹中已存在，已跳过").arg(r.copy.skippedPaths.size());
}

} // namespace

QString copyStatusSummary(const Recovery &r)
{
    if (onlySkipped(r))
        return onlySkippedText(r);
    if (r.copy.copyCancelled)
        return QStringLiteral("复制已取消：") + countsText(r);
    if (copyComplete(r))
        return QStringLiteral("复制数据完毕，请检查恢复出来的数据") + skippedText(r);
    return QStringLiteral("复制数据未完成：") + countsText(r) + QStringLiteral("，请检查恢复出来的数据");
}

QString copyFinishSummary(const Recovery &r)
{
    if (onlySkipped(r))
        return onlySkippedText(r);
    if (copyComplete(r))
        return QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！") + skippedText(r);
    return copyStatusSummary(r) + QStringLiteral("！！！");
}

void ergodicItemCopy(Recovery &r, Node item, const QString &FileSavePath)
{
    TickedWalk walk;
    ergodicItemCopy(r, item, FileSavePath, walk);
}

void ergodicItemCopy(Recovery &r, Node item, const QString &FileSavePath, TickedWalk &walk)
{
    if (!item)
        return;
    QStringList folders{FileSavePath}; // destination of the items being walked, innermost last
    TickedVisitor visitor;
    visitor.goOn = [&r] {
        r.copy.copyCancelled = r.copy.copyCancelled || r.ui.cancelled();
        return !r.copy.copyCancelled;
    };
    visitor.record = [&](uint32_t record, const VolumeOfItem &v) {
        copyRecord(r, v.partitionStart, record, v.sectorsPerCluster, folders.last());
    };
    visitor.enter = [&](Node folder) {
        // A volume's own row stands for its root folder, which is the destination itself.
        const bool volumeRow = !folder->parent() && !isSpecialRootName(rowText(r, folder, 0).remove(QLatin1Char(':')));
        folders << (volumeRow ? folders.last() : walkerCopyFolder(r, folders.last(), folder->text()));
    };
    visitor.leave = [&](Node folder) {
        const QString made = folders.takeLast();
        bool isRecord = false;
        const uint32_t record = rowText(r, folder, colRecord).toUInt(&isRecord);
        if (isRecord && volumeOf(folder).ntfs && !isSpecialRootName(rowText(r, folder, 0).remove(QLatin1Char(':'))))
            keepFolderTimes(r, made, record);
    };
    visitTickedTopLevelRow(r, item->row(), visitor, walk);
}

CopyResult ergodicAllItemCopy(Recovery &r)
{
    CopyResult result;
    r.ui.closePreview();
    if (!anyTopLevelTicked(r))
        return result;
    r.copy.copyCancelled = false;
    r.ui.information(QStringLiteral("重要提示！！！"), kSourceDiskWarning, true, NoticeButton::Yes);
    // The copy's own size step (the total bar's range) runs while the window's copy holds `idle`.
    const int32_t idle = r.idle;
    r.idle = 1;
    SelectedFileSize(r);
    r.idle = idle;
    const QString answer = r.ui.chooseFolder(
        QStringLiteral("保存数据---直接将数据保存到正在恢复的盘,会破坏数据,请将数据保存到其它盘."));
    const QString path = answer.endsWith(QLatin1Char('/')) ? answer : answer + QLatin1Char('/');
    if (path == QLatin1String("/") && answer.isEmpty()) {
        result.outcome = CopyResult::Outcome::NoFolder;
        return result;
    }
    if (r.platform.folderOnDisk(path, r.scanDisk)) {
        r.ui.information(QStringLiteral("请换个盘保存文件"), kSourceDiskWarning, false, NoticeButton::Yes);
        result.outcome = CopyResult::Outcome::SourceDisk;
        return result;
    }
    ignoreFileSizeSignal();
    resetCopyCounters(r);
    r.copy.copyDestination = path;
    // Everything below the chosen folder is reached from its handle, never through a link.
    const OutputRoot root(path);
    if (!root.isOpen())
        noteCopyFailure(r, QString(), QStringLiteral("cannot open the destination folder %1: %2")
                                          .arg(path, QString::fromLocal8Bit(std::strerror(root.error()))));
    const int totalMiB = int(r.size.selectedBytes >> 20);
    r.ui.begin(ProgressJob::Copy);
    r.ui.range(0, totalMiB);
    r.ui.destination(path);
    r.ui.setStatusText(QStringLiteral("开始复制"));

    TickedWalk walk;
    for (int row = 0; row < r.model->rowCount() && !r.copy.copyCancelled && root.isOpen(); ++row) {
        const Node top = r.model->item(row, colName);
        if (const SourceRef source = sourceOf(top))
            source->copyTicked(r, top, path, walk);
    }

    QString listPath;
    if (!writeRenameList(path, r.copy.renamedPaths, &listPath))
        noteCopyFailure(r, QString::fromLatin1(kRenameListName), QStringLiteral("cannot write the rename list %1").arg(listPath));
    if (!r.copy.copyFailures.empty()) {
        QString failureList;
        if (writeFailureList(r, path, &failureList))
            r.copy.copyFailureList = relativeToCopy(r, failureList);
        else
            noteCopyFailure(r, QString::fromLatin1(kFailureListName),
                            QStringLiteral("cannot write the list of failed files %1").arg(failureList));
    }
    r.ui.advance(totalMiB);
    r.ui.setStatusText(copyStatusSummary(r));
    r.ui.end(copyFinishSummary(r));
    return copyResultOf(r);
}
