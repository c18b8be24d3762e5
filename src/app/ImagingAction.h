#pragma once
// The list action "创建磁盘镜像": images the disk or partition of a list line into a file the user
// chooses (not on that disk), with the imaging window showing the progress.
#include <QString>

class ImagingProgress;
class QWidget;
struct Recovery;

// `imagePath` empty: asked with a file dialog. Returns once the run ended, stopped or was refused.
void createDiskImage(Recovery &r, int line, ImagingProgress &window, QString imagePath, QWidget *parent);
