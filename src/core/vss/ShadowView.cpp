/*
 * Routes disk reads of one partition into a shadow copy. open builds the copy with a reader that
 * calls readVolume on this view, and read splits each disk request into the part before the
 * partition, the part inside it and the part after, sending only the middle part to the copy. The
 * handle of the current read is stored under the mutex, so the copy's own reads reach the disk
 * through that same handle.
 */
#include "vss/ShadowView.h"

#include "platform/PlatformServices.h"

#include <algorithm>

ShadowView::ShadowView(PlatformServices &platform, int disk, uint64_t start, uint64_t bytes, int number)
    : platform_(platform), disk_(disk), start_(start), bytes_(bytes), number_(number)
{
}

std::shared_ptr<ShadowView> ShadowView::open(PlatformServices &platform, int handle, int disk, uint64_t startSector,
                                             uint64_t volumeBytes, int number, QString &error)
{
    std::shared_ptr<ShadowView> view(new ShadowView(platform, disk, startSector * 512, volumeBytes, number));
    ShadowView *self = view.get();
    self->handle_ = handle;
    // The reader points at the view itself; the copy that calls it is held by this view's copy_.
    self->copy_ = openShadowCopy([self](uint64_t offset, void *buffer, size_t length) {
        return self->readVolume(offset, buffer, length);
    }, volumeBytes, number, error);
    if (!self->copy_)
        return nullptr;
    view->boundHandle = handle;
    return view;
}

bool ShadowView::readVolume(uint64_t offset, void *buffer, size_t length)
{
    return offset <= bytes_ && length <= bytes_ - offset && platform_.readAt(handle_, start_ + offset, buffer, length);
}

bool ShadowView::read(int handle, uint64_t offset, void *buffer, size_t length)
{
    auto *out = static_cast<uint8_t *>(buffer);
    const uint64_t end = offset + length;
    const uint64_t volumeEnd = start_ + bytes_;
    // Before the volume and past its end: the disk's own bytes.
    if (offset < start_) {
        // Example: with the partition at disk byte 1,048,576, a 4096-byte read at 1,046,528 takes
        // 2048 bytes from the disk here and the next 2048 from volume offset 0 of the copy.
        const size_t n = size_t(std::min<uint64_t>(end, start_) - offset);
        if (!platform_.readAt(handle, offset, out, n))
            return false;
        out += n;
        offset += n;
    }
    if (offset < end && offset < volumeEnd) {
        const size_t n = size_t(std::min(end, volumeEnd) - offset);
        std::lock_guard<std::mutex> lock(mutex_);
        handle_ = handle;
        if (!copy_->readAt(offset - start_, out, n))
            return false;
        out += n;
        offset += n;
    }
    return offset >= end || platform_.readAt(handle, offset, out, size_t(end - offset));
}

bool readThroughView(PlatformServices &platform, ShadowView *view, int handle, uint64_t offset, void *buffer,
                     size_t length)
{
    // An invalid handle never goes through a view, even when the view's boundHandle is invalid
    // too.
    if (view && view->boundHandle == handle && handle != kInvalidHandle)
        return view->read(handle, offset, buffer, length);
    return platform.readAt(handle, offset, buffer, length);
}
