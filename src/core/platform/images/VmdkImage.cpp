// VMDK images through libvmdk: a descriptor file with its extent files, or one file holding both
// (monolithic sparse). Extent names come from the descriptor, which is outside input: they are
// looked up in the image's own folder only.
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"

#include <QFileInfo>
#include <cstring>
#include <libvmdk.h>

namespace {

struct VmdkLibrary {
    using Handle = libvmdk_handle_t;
    using Error = libvmdk_error_t;
    static constexpr auto initialize = libvmdk_handle_initialize;
    static constexpr auto free = libvmdk_handle_free;
    static bool open(Handle *h, const char *path, Error **e, QString &)
    {
        if (libvmdk_handle_open(h, path, LIBVMDK_OPEN_READ, e) != 1)
            return false;
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
        if (libvmdk_handle_set_extent_data_files_path(h, folder.constData(), size_t(folder.size()), e) != 1 ||
            libvmdk_handle_open_extent_data_files(h, e) != 1) {
            libvmdk_handle_close(h, nullptr);
            return false;
        }
        return true;
    }
    static constexpr auto close = libvmdk_handle_close;
    static constexpr auto mediaSize = libvmdk_handle_get_media_size;
    static constexpr auto read = libvmdk_handle_read_buffer_at_offset;
    static constexpr auto errorText = libvmdk_error_backtrace_sprint;
    static constexpr auto freeError = libvmdk_error_free;
};

} // namespace

bool isVmdkImage(const QString &path)
{
    return libvmdk_check_file_signature(QFile::encodeName(path).constData(), nullptr) == 1;
}

DiskOpen openVmdkImage(const QString &path)
{
    return LibraryImage<VmdkLibrary>::open(path);
}
