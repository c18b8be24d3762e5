#pragma once
// A file's attributes wherever they lie: its base record and, through its $ATTRIBUTE_LIST, the
// extension records the list names.
#include "ntfs/DataRuns.h"
#include "ntfs/FileName.h"
#include "ntfs/Volume.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

// One attribute of a file, in the record that holds it.
struct PlacedAttribute {
    uint32_t record = 0;                   // the record holding it
    const MftRecordImage *image = nullptr; // that record (owned by the RecordAttributes)
    int pos = 0;                           // its offset in that record
    uint32_t type = 0;
    uint64_t firstVcn = 0; // non-resident: the first cluster of the file its runs describe
    bool named = false;

    ByteView rec() const { return image->view(); }
};

// Why an extension record named by the list gave nothing.
enum class ExtensionFault {
    Unreadable, // the disk did not give its bytes
    NotRecord,  // no sound record there (or outside the $MFT)
    OtherBase,  // a record of another file: its base reference does not point back
    TooMany,    // past kMaxExtensionRecords
};
struct ExtensionFailure {
    uint32_t record = 0;
    ExtensionFault fault = ExtensionFault::NotRecord;
    uint64_t diskOffset = 0; // where the record lies (0 when outside the $MFT)
};

// Extension records read for one file at most.
constexpr size_t kMaxExtensionRecords = 512;

// Offset of the base-record reference in a record header (0 in a base record).
constexpr size_t kRecordBaseReference = 0x20;

class RecordAttributes {
public:
    // The attributes of record `base` (`image`: its bytes, update sequence applied). Without an
    // attribute list these are the record's own; with one, the base's (the list left out) and
    // those of every extension record the list names, each read once through the volume and
    // taken only when it points back to `base`. When the list cannot be read in full, is empty
    // or names records that are not this file's (its clusters written again after a deletion),
    // the extension records whose base reference names `base` (found by one pass over the $MFT,
    // kept with the volume) are taken too. Attributes come grouped by type, in list order.
    static RecordAttributes read(const Volume &volume, uint32_t base, const MftRecordImage &image);

    bool hasList() const { return hasList_; }
    const std::vector<PlacedAttribute> &all() const { return attributes_; }
    // Attributes of `type` (unnamed only when `unnamed`), in order.
    std::vector<const PlacedAttribute *> allOf(uint32_t type, bool unnamed = false) const;
    // The unnamed attribute of `type` (any of that type when not `unnamed`: a folder's index
    // attributes are named $I30) that starts the data (lowest first VCN); null when none.
    const PlacedAttribute *primary(uint32_t type, bool unnamed = true) const;
    // Runs of the unnamed (or, when not `unnamed`, any) non-resident attribute of `type` across
    // its extents, by first VCN (sparse runs kept; a gap between extents is a hole).
    std::vector<DataRun> mergedRuns(uint32_t type, bool unnamed = true) const;

    // Extension records that could not be used, and whether the list itself was cut short by
    // an unreadable block.
    const std::vector<ExtensionFailure> &failures() const { return failures_; }
    bool listUnreadable() const { return listUnreadable_; }

private:
    void take(uint32_t record, const MftRecordImage *image, bool skipList);
    // Reads extension record `record` once and takes its attributes when it points back to
    // `base`; false once more than kMaxExtensionRecords were tried.
    bool takeExtension(const Volume &volume, uint32_t base, uint32_t record, std::unordered_set<uint32_t> &seen);
    bool hasFailureOtherThan(ExtensionFault fault) const;

    std::vector<std::unique_ptr<MftRecordImage>> images_;
    std::vector<PlacedAttribute> attributes_;
    std::vector<ExtensionFailure> failures_;
    bool hasList_ = false;
    bool listUnreadable_ = false;
};

// The file's $FILE_NAME for the index entry named `entryName`: the long name equal to it (a file
// with hard links has several), else the first long name, else the first name. Not found when
// the file has no $FILE_NAME.
FileNameInfo fileNameOf(const RecordAttributes &attrs, const QString &entryName = QString());
