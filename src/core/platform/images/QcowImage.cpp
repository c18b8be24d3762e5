// QCOW images (versions 1 to 3) through libqcow; encrypted ones are refused. A backing file is
// not opened: what the image does not hold itself reads as zeros or failed sectors, as libqcow has it.
// Clusters past the end of the file (a damaged or cut image) read as failed without libqcow.
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"
#include "platform/images/QcowLayout.h"

#include <libqcow.h>

namespace {

struct QcowLibrary {
    using Handle = libqcow_file_t;
    using Error = libqcow_error_t;
    static constexpr auto initialize = libqcow_file_initialize;
    static constexpr auto free = libqcow_file_free;
    static bool open(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::ReadOnly)) {
            opened.refusal = file.errorString();
            return false;
        }
        QcowLayout layout = checkQcowLayout(file);
        file.close();
        if (!layout.fault.isEmpty()) {
            opened.refusal = layout.fault;
            return false;
        }
        opened.unreadable = std::move(layout.unreadable);
        if (libqcow_file_open(h, path, LIBQCOW_OPEN_READ, e) != 1)
            return false;
        uint32_t method = LIBQCOW_ENCRYPTION_METHOD_NONE;
        if (libqcow_file_get_encryption_method(h, &method, e) == 1 && method != LIBQCOW_ENCRYPTION_METHOD_NONE) {
            opened.refusal = QStringLiteral("encrypted images are not supported");
            libqcow_file_close(h, nullptr);
            return false;
        }
        return true;
    }
    static constexpr auto close = libqcow_file_close;
    static constexpr auto mediaSize = libqcow_file_get_media_size;
    static constexpr auto read = libqcow_file_read_buffer_at_offset;
    static constexpr auto errorText = libqcow_error_backtrace_sprint;
    static constexpr auto freeError = libqcow_error_free;
};

} // namespace

bool isQcowImage(const QString &path)
{
    return libqcow_check_file_signature(QFile::encodeName(path).constData(), nullptr) == 1;
}

DiskOpen openQcowImage(const QString &path)
{
    return LibraryImage<QcowLibrary>::open(path);
}
