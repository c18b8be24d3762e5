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

// Text shown for a previewed text file: the bytes decoded as UTF-8 when they are UTF-8 (with or
// without its byte order mark), else as GBK; previewUnsupportedText() for UTF-16 (a byte order
// mark FF FE or FE FF).
QString previewTextOf(const QByteArray &data);
QString previewUnsupportedText();
