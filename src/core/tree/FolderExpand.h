#pragma once
// Listing a folder of the tree one level deeper (tree double-click).
class QModelIndex;
struct Recovery;

void expandFolder(Recovery &r, const QModelIndex &index);
