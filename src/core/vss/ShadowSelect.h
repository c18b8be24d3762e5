#pragma once
// Which volume the scanned line shows: the partition as it is, or one of its shadow copies.
#include <QString>
#include <cstdint>

struct Recovery;
struct ListLine;

// Called once the disk of `line` is open for its scan: a shadow-copy line makes the reads of its
// partition go through that copy, any other line reads the disk as it is. A copy that cannot be
// read is said (with why) and the disk is closed again: false, nothing is scanned.
bool selectShadowCopy(Recovery &r, const ListLine &line);
// The disk was closed: the copy stops applying to its old handle.
void unbindShadowCopy(Recovery &r);
// The scanned disk was opened again: the copy applies to the new handle. Always true.
bool rebindShadowCopy(Recovery &r);

// "卷影副本N": the name of copy N, in the list and as the scanned volume's row.
QString shadowCopyName(int number);
// "YYYY-MM-DD HH:MM:SS" (UTC) of a FILETIME; empty when it cannot be converted.
QString shadowTimeText(uint64_t fileTime);
