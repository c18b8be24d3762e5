#pragma once
// Preview of a clicked image or text file (tree click).
class QModelIndex;
struct Recovery;

void previewClicked(Recovery &r, const QModelIndex &index);
