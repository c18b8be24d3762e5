#pragma once
// A FAT12/16/32 or exFAT volume as a row's source.
#include "source/VolumeSource.h"

class FatVolume;

class FatSource : public VolumeSource {
public:
    explicit FatSource(std::shared_ptr<const FatVolume> volume) : volume_(std::move(volume)) {}
    SourceKind kind() const override { return SourceKind::Fat; }
    void listFolder(Recovery &r, Node folder) const override;
    void sizeTicked(Recovery &r, Node top, TickedWalk &walk) const override;
    void copyTicked(Recovery &r, Node top, const QString &destination, TickedWalk &walk) const override;
    bool writeContent(Recovery &r, Node item, const QString &target) const override;
    const std::shared_ptr<const FatVolume> &volume() const { return volume_; }

private:
    std::shared_ptr<const FatVolume> volume_;
};
