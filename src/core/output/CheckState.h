#pragma once
// Keeps the check states of the tree consistent after an item changed.
class QStandardItem;
struct Recovery;

void propagateCheckState(Recovery &r, QStandardItem *item);
