#pragma once
// Names of recycled files: a "$R" data file is shown under the name its "$I" information file
// stores.
#include <QString>

struct Recovery;

// The name shown for the deleted record named `name`: when it begins with "$R", every record of
// recycleInfoRecords named like its information file is read in turn and a non-empty result
// replaces the name (the last one read decides). Other names come back unchanged.
QString recycleNameOfDeleted(Recovery &r, const QString &name);
