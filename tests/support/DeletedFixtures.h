#pragma once
// Tree look-ups and record extraction shared by the deleted-file and reformatted-volume tests.
#include "tree/Node.h"
#include "OutputSupport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class NodeModel;
struct Recovery;

// The child row of `parent` (column 0) reached by following `path`, or null.
Node findTreeRow(Node parent, const QStringList &path);
// The top-level row with this text, or null.
Node findTopRow(NodeModel *model, const QString &text);
// Text of column `column` in the row of `item` ("" when absent).
QString rowText(Node item, int column);

// Opens disk 0 and decodes the $MFT runs of the NTFS volume at `start` from its boot sector;
// returns the sectors per cluster (0 when the boot sector is no NTFS one). `mftSector` gets the
// sector the boot sector names.
int openNtfsVolume(Recovery &r, uint64_t start, uint64_t &mftSector);

// Extracts the $DATA of record `record` to `folder`/NAME (copy mode); returns the sha256 of the
// file written, "" when nothing was written.
QString extractRecordSha(Recovery &r, uint32_t record, uint64_t start, int spc, const QString &folder,
                         const QString &name);
