#pragma once
// The directory walk: one MFT record, and through its index the records of a folder's children,
// handed to a visitor that decides what is done with them (tree rows, copy, preview).
#include "ntfs/FileName.h"

#include <QString>
#include <cstdint>
#include <memory>

struct MftRecordImage;
struct Recovery;

constexpr int kMaxWalkDepth = 200;

// What a directory walk does with the records it meets.
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    // True when the walk is to stop here (a cancelled copy).
    virtual bool stopped() const { return false; }
    // Whether folder `record`, met at `depth`, is walked (a visitor that goes into folders walks
    // each one once: a damaged index can name a folder again).
    virtual bool firstVisit(uint32_t record, int depth) { (void)record; (void)depth; return true; }
    // The name a record is shown under, from its $FILE_NAME (found or not) and its flags.
    virtual QString nameOf(const FileNameInfo &fn, uint16_t flags) { (void)flags; return fn.found ? fn.name : QString(); }
    // A file record. `image` is the record; null when its attributes are spread by an attribute
    // list, `dataRecord` then being the record holding its $DATA (0 when the list names none).
    virtual void file(uint32_t record, const QString &name, const MftRecordImage *image, uint32_t dataRecord) = 0;
    // A folder record: the visitor of its children, or null to leave them. `throughList`: the
    // folder's attributes are spread by an attribute list.
    virtual std::unique_ptr<WalkVisitor> folder(uint32_t record, const QString &name, bool throughList) = 0;
    // A child named by the index of the folder this visitor was made for; `depth` is the depth
    // of the walk inside that folder.
    virtual void child(uint32_t child, const QString &entryName, int depth) = 0;
};

// Walks record `record` of the volume whose runs are `mftRuns`: a file goes to `visitor.file`; a
// folder to `visitor.folder`, then the children named by its $INDEX_ROOT entries and by the
// index records of its $INDEX_ALLOCATION go to the child visitor, in that order. Records spread
// by an attribute list are handled the same way from their listed records. Nothing past
// kMaxWalkDepth.
void ergodicRecord(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t record,
                   WalkVisitor &visitor, int depth);

// Children of directory `dirRecord` found in the $INDEX_ALLOCATION (resp. $INDEX_ROOT) of its
// extension record `extensionRecord`, handed to `children`.
void ergodicIndexAllocation(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t extensionRecord,
                            uint32_t dirRecord, WalkVisitor &children, int depth);
void ergodicIndexRoot(Recovery &r, uint64_t partitionStart, int sectorsPerCluster, uint32_t extensionRecord,
                      uint32_t dirRecord, WalkVisitor &children, int depth);

// Name of the $FILE_NAME in record `listedRecord` (named by an attribute list); "找不到30属性"
// when the record has none, empty when it cannot be read. `flags` gets the record's flags.
QString readListedFileName(Recovery &r, uint32_t listedRecord, uint16_t *flags = nullptr);
