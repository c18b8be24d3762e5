#pragma once
// Where a secondary window opens: centred over the window it belongs to, whole on that screen.
class QWidget;

// Moves `window` (not shown yet) so that it is centred over `owner` and lies inside the free area
// of `owner`'s screen.
void placeOver(QWidget *window, const QWidget *owner);
