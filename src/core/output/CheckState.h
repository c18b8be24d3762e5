#pragma once
#include "tree/Node.h"
// Keeps the check states of the tree consistent after an item changed: a tick goes down to
// every listed descendant, and ancestors show checked, partially checked or unchecked.
struct Recovery;

// The model's item-changed handler (`itemCheckChanged`).
void propagateCheckState(Recovery &r, Node item);

// A folder or volume item: it may show the partial state (auto or user tristate).
bool isTristateItem(Node item);
// Check state stored on a column-0 item: 0, 1 or 2; anything not an integer reads as 0.
int checkStateOf(Node item);
// Sets `item` and all its descendants to checked (2) or unchecked (0); items that are not
// user-checkable keep their state but their descendants are still visited.
void setSubtreeCheckState(Node item, bool checked);
// Combined state of all children of the item's parent (the item's own state at top level).
int siblingCheckState(Node item);
// Recomputes the parent, grandparent, ... up to the top-level item.
void updateAncestors(Node item);
