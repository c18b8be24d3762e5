#pragma once
// The source behind a volume row: the file system (or the carving) its rows come from, and the
// operations on those rows that differ by source. The volume row holds its source; listing, size,
// copy, preview and content checks ask it instead of telling sources apart by column text.
#include "tree/Node.h"

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

struct Recovery;
struct TickedWalk;

enum class SourceKind { Ntfs, Fat, Carved };

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual SourceKind kind() const = 0;
    // Makes this volume the one the shared readers read (NTFS: its $MFT runs and record size).
    virtual void select(Recovery &) const {}
    // Listing: appends the rows of folder row `folder` that were not listed yet.
    virtual void listFolder(Recovery &r, Node folder) const = 0;
    // Size: adds what is ticked in top-level row `top` to the selection's size and count.
    virtual void sizeTicked(Recovery &r, Node top, TickedWalk &walk) const = 0;
    // Copy: writes what is ticked in top-level row `top` below `destination` (ending in '/').
    virtual void copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &walk) const = 0;
    // Content: writes the bytes of file row `item` to the working file `target` (replaced);
    // false when they could not be written.
    virtual bool writeContent(Recovery &r, Node item, const QString &target) const = 0;
    // The largest file the preview shows.
    virtual uint64_t previewLimit() const { return std::numeric_limits<uint64_t>::max(); }
};

using SourceRef = std::shared_ptr<const VolumeSource>;
Q_DECLARE_METATYPE(SourceRef)

// The source of the volume row above `item` (the row itself for a volume row); null when none.
SourceRef sourceOf(Node item);
// Gives volume row `top` its source.
void setSourceOf(Node top, const SourceRef &source);
// The source of `item`'s volume, made current (see VolumeSource::select); null when none.
SourceRef selectSourceOf(Recovery &r, Node item);
// The kind of `item`'s source, or none.
bool isSourceKind(Node item, SourceKind kind);
