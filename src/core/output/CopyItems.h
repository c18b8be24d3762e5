#pragma once
// Copying the ticked items to a folder on another disk.
#include <QString>

class QStandardItem;
struct Recovery;

void ergodicAllItemCopy(Recovery &r);
void ergodicItemCopy(Recovery &r, QStandardItem *item, const QString &FileSavePath);
