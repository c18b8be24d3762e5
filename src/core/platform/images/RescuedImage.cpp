#include "platform/images/RescuedImage.h"

#include "platform/images/RescueMap.h"

#include <QFileInfo>

#include <algorithm>

namespace {

class RescuedImageSource final : public DiskSource {
public:
    RescuedImageSource(std::unique_ptr<DiskSource> image, RescueMap map)
        : image_(std::move(image)), map_(std::move(map)), partly_(!map_.all(0, map_.size(), rescue::kFinished))
    {
    }

    bool readAt(uint64_t offset, void *buffer, size_t length) override
    {
        if (length == 0)
            return offset <= map_.size();
        return map_.all(offset, length, rescue::kFinished) && readImage(offset, buffer, length);
    }
    // The disk's size: the map's (the image file may not have its full length yet).
    uint64_t size() override { return map_.size(); }
    uint32_t logicalSectorBytes() override { return image_->logicalSectorBytes(); }
    bool partlyRescued() override { return partly_; }
    bool rescued(uint64_t offset, uint64_t length) override
    {
        return length == 0 || map_.all(offset, length, rescue::kFinished);
    }

private:
    // Finished bytes past the end of a file not yet extended are zeros written as a hole.
    bool readImage(uint64_t offset, void *buffer, size_t length)
    {
        const uint64_t have = image_->size();
        if (offset + length <= have)
            return image_->readAt(offset, buffer, length);
        auto *out = static_cast<uint8_t *>(buffer);
        const size_t inFile = offset < have ? size_t(have - offset) : 0;
        if (inFile > 0 && !image_->readAt(offset, out, inFile))
            return false;
        std::fill(out + inFile, out + length, uint8_t(0));
        return true;
    }

    std::unique_ptr<DiskSource> image_;
    RescueMap map_;
    bool partly_ = false;
};

} // namespace

DiskOpen withRescueMap(const QString &path, DiskOpen opened)
{
    const QString mapPath = path + QStringLiteral(".map");
    if (!opened.source || !QFileInfo(mapPath).isFile())
        return opened;
    RescueMap map;
    QString error;
    if (!loadRescueMap(mapPath, 0, map, error)) {
        DiskOpen failed;
        failed.image = true;
        failed.error = QStringLiteral("its mapfile %1 cannot be read: %2").arg(mapPath, error);
        return failed;
    }
    opened.source = std::make_unique<RescuedImageSource>(std::move(opened.source), std::move(map));
    return opened;
}
