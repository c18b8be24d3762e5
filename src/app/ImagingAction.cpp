#include "ImagingAction.h"

#include "ImagingProgress.h"
#include "session/RawReader.h"
#include "imaging/ImagingSetup.h"
#include "state/Recovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>

namespace {
const QString kTitle = QStringLiteral("创建磁盘镜像");
}

void createDiskImage(Recovery &r, int line, ImagingProgress &window, QString imagePath, QWidget *parent)
{
    if (r.idle == 0)
        return;
    if (line < 0 || line >= r.session.listLines.size()) {
        r.ui.information(QStringLiteral("温馨提示"), QStringLiteral("请先选择需要恢复的盘"), false);
        return;
    }
    if (imagePath.isEmpty())
        imagePath = QFileDialog::getSaveFileName(parent, QStringLiteral("创建磁盘镜像---镜像文件请保存到其它盘"), QString(),
                                                 QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (imagePath.isEmpty())
        return;
    r.idle = 0;
    const ImagingTarget target = imagingTargetOfRow(r, line);
    const QString mapPath = defaultMapPath(imagePath);
    QString problem = target.error;
    if (problem.isEmpty() &&
        r.platform.folderOnDisk(QFileInfo(imagePath).absolutePath() + QLatin1Char('/'), target.disk)) {
        // The same refusal as the copy's.
        r.ui.information(QStringLiteral("请换个盘保存文件"), QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘"),
                         false);
        closeDevice(r);
        r.idle = 1;
        return;
    }
    if (problem.isEmpty())
        problem = imageDestinationProblem(r, target.disk, imagePath, mapPath);
    if (problem.isEmpty() && QFileInfo::exists(imagePath) && !QFileInfo::exists(mapPath))
        problem = QStringLiteral("%1 已存在，但旁边没有它的映射文件 %2：不会覆盖它。请另选文件，或放回映射文件以继续。")
                      .arg(imagePath, mapPath);
    if (problem.isEmpty())
        problem = imagingFilesProblem(imagePath, mapPath);
    if (!problem.isEmpty()) {
        r.ui.information(kTitle, problem, true);
        closeDevice(r);
        r.idle = 1;
        return;
    }
    window.start(r.session.listLines[line].text, imagePath, mapPath);
    window.show();
    window.raise();
    ImagingJob job = imagingJobFor(r, target, imagePath, mapPath);
    job.settings.retries = window.retries();
    QElapsedTimer shown;
    job.progress = [&](const ImagingStatus &status) {
        // The retry passes come last: the number may still be changed in the window.
        job.settings.retries = window.retries();
        if (!shown.isValid() || shown.elapsed() >= 100) {
            window.showStatus(status);
            QCoreApplication::processEvents();
            shown.start();
        }
        return !window.stopRequested();
    };
    r.ui.setStatusText(kTitle + QStringLiteral("：") + imagePath);
    const ImagingResult result = runImaging(job);
    window.finish(result);
    // The disk the tree was scanned from is opened again when the tree needs it.
    closeDevice(r);
    r.ui.setStatusText(result.outcome == ImagingResult::Outcome::Finished ? QStringLiteral("磁盘镜像已完成")
                                                                          : QStringLiteral("磁盘镜像未完成"));
    r.idle = 1;
}
