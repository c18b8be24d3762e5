#pragma once
// Preview of a clicked image or text file (tree click): the file is extracted from the disk to a
// working file in the data folder and shown by the preview window.
#include <QByteArray>
#include <QString>

class QModelIndex;
struct Recovery;

void previewClicked(Recovery &r, const QModelIndex &index);

// Lower-case suffix of a name: the part after the last ".", the whole name when there is none.
QString previewSuffixOf(const QString &name);

// Text shown for a previewed text file: "此文件编码不支持预览" when it begins with a UTF-16 or UTF-8
// byte order mark, else the bytes decoded as GBK.
QString previewTextOf(const QByteArray &data);
