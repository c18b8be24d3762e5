// VHD (fixed and dynamic) and VHDX images through libvhdi. A differencing image needs its parent,
// which is not opened: it is refused with a message rather than read with holes.
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"

#include <libvhdi.h>

namespace {

struct VhdiLibrary {
    using Handle = libvhdi_file_t;
    using Error = libvhdi_error_t;
    static constexpr auto initialize = libvhdi_file_initialize;
    static constexpr auto free = libvhdi_file_free;
    static bool open(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        if (libvhdi_file_open(h, path, LIBVHDI_OPEN_READ, e) != 1)
            return false;
        uint32_t type = 0;
        if (libvhdi_file_get_disk_type(h, &type, e) == 1 && type == LIBVHDI_DISK_TYPE_DIFFERENTIAL) {
            opened.refusal = QStringLiteral("a differencing image (it needs its parent image): open the parent instead");
            libvhdi_file_close(h, nullptr);
            return false;
        }
        return true;
    }
    static constexpr auto close = libvhdi_file_close;
    static constexpr auto mediaSize = libvhdi_file_get_media_size;
    static constexpr auto read = libvhdi_file_read_buffer_at_offset;
    static constexpr auto errorText = libvhdi_error_backtrace_sprint;
    static constexpr auto freeError = libvhdi_error_free;
};

} // namespace

bool isVhdiImage(const QString &path)
{
    return libvhdi_check_file_signature(QFile::encodeName(path).constData(), nullptr) == 1;
}

DiskOpen openVhdiImage(const QString &path)
{
    return LibraryImage<VhdiLibrary>::open(path);
}
