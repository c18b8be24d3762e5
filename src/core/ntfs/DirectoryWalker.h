#pragma once
// The directory walker: turns one MFT record into tree rows (listing), or walks it for the copy,
// the preview or the size computation, as the mode flags of the shared state say.
#include <QString>
#include <cstdint>

class QStandardItem;
struct Recovery;

constexpr int kMaxWalkDepth = 200;

// Handles record `record` of the volume at `partitionStart` (mftRuns already the volume's).
// Listing a directory: record 5 or `expand` 1 lists its children under `parentItem`; otherwise
// a folder row (marker "Y") is added and the children go under it. Children come from the
// $INDEX_ROOT entries, then the index records of the $INDEX_ALLOCATION, each through
// buildChildItem. Listing a file with `expand` 0 adds a file row (name, record).
// Records reached through an attribute list are handled the same way from their listed records.
void ergodicRecord(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t record,
                   int sectorsPerCluster, int expand, QString &destPath, int depth);

// Children of directory `dirRecord` found in the $INDEX_ALLOCATION (resp. $INDEX_ROOT) of its
// extension record `extensionRecord`, named by the directory's attribute list. `name` is the
// directory's name.
void ergodicIndexAllocation(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t extensionRecord,
                            int sectorsPerCluster, int expand, QString &destPath, int depth, uint32_t dirRecord,
                            const QString &name);
void ergodicIndexRoot(Recovery &r, QStandardItem *parentItem, uint64_t partitionStart, uint32_t extensionRecord,
                      int sectorsPerCluster, int expand, QString &destPath, int depth, uint32_t dirRecord,
                      const QString &name);
