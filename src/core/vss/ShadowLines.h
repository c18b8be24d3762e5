#pragma once
// The disk list's lines of shadow copies: after the line of a partition that holds copies, one
// line per copy, oldest first, with its creation time (UTC); a copy that cannot be read says so.
#include <QString>

struct Recovery;

// Finds the shadow copies of partition `index` of the disk open now (the list is being built).
void noteShadowCopies(Recovery &r, int index);
// Appends the lines of the copies of partition `index`, whose line shows `letter`.
void appendShadowCopyLines(Recovery &r, int index, const QString &letter);
