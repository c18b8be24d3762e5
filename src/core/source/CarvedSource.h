#pragma once
// Files found by their content as a row's source: each file row holds its extents.
#include "source/VolumeSource.h"

class CarvedSource : public VolumeSource {
public:
    SourceKind kind() const override { return SourceKind::Carved; }
    void listFolder(Recovery &, Node) const override {}
    void sizeTicked(Recovery &r, Node top, TickedWalk &walk) const override;
    void copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &walk) const override;
    bool writeContent(Recovery &r, Node item, const QString &target) const override;
    uint64_t previewLimit() const override { return uint64_t(64) << 20; }
};
