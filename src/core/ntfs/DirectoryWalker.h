#pragma once
// The directory walk: one MFT record, and through its index the records of a folder's children,
// handed to a visitor that decides what is done with them (tree rows, copy, preview).
#include "ntfs/FileName.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class RecordAttributes;
struct MftRecordImage;
struct Volume;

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
    // A file record. `image` is the record; `listed`, when its attributes are spread by an
    // attribute list, holds them all (extension records included), else null.
    virtual void file(uint32_t record, const QString &name, const MftRecordImage &image,
                      const RecordAttributes *listed) = 0;
    // A folder record: the visitor of its children, or null to leave them. `throughList`: the
    // folder's attributes are spread by an attribute list.
    virtual std::unique_ptr<WalkVisitor> folder(uint32_t record, const QString &name, bool throughList) = 0;
    // A child named by the index of the folder this visitor was made for; `depth` is the depth
    // of the walk inside that folder.
    virtual void child(uint32_t child, const QString &entryName, int depth) = 0;
    // Index blocks of the folder this visitor was made for could not be read (their disk byte
    // offsets); `foundInMft` children the index did not give came from the $MFT's records.
    virtual void indexUnreadable(uint32_t folder, const std::vector<uint64_t> &blockOffsets, int foundInMft)
    {
        (void)folder;
        (void)blockOffsets;
        (void)foundInMft;
    }
};

// Walks record `record` of `volume`: a file goes to `visitor.file`; a
// folder to `visitor.folder`, then the children named by its $INDEX_ROOT entries and by the
// index records of its $INDEX_ALLOCATION go to the child visitor, in that order. Records spread
// by an attribute list are handled the same way from all their records (the index allocation's
// runs merged across its extents). An index block that cannot be read is skipped; the folder is
// then completed from the $MFT's records that name it as parent, and the visitor is told.
// Nothing past kMaxWalkDepth.
void ergodicRecord(const Volume &volume, uint32_t record, WalkVisitor &visitor, int depth);
