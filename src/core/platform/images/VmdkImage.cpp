// VMDK images through libvmdk: a descriptor file with its extent files, or one file holding both
// (monolithic sparse, stream-optimised). Extent names come from the descriptor, which is outside
// input: they are looked up in the image's own folder only (libvmdk keeps their last component).
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"

#include <QFileInfo>
#include <cstring>
#include <libbfio.h>
#include <libvmdk.h>

namespace {

struct VmdkLibrary {
    using Handle = libvmdk_handle_t;
    using Error = libvmdk_error_t;
    static constexpr auto initialize = libvmdk_handle_initialize;
    static constexpr auto free = libvmdk_handle_free;
    static bool open(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        if (libvmdk_handle_open(h, path, LIBVMDK_OPEN_READ, e) != 1)
            return false;
        if (!openExtents(h, path, e, opened)) {
            libvmdk_handle_close(h, nullptr);
            return false;
        }
        return true;
    }

    // A single-file image (its descriptor inside its one sparse extent) is its own extent,
    // whatever name the descriptor gives it (such files get renamed); other images read their
    // extents from the image's folder.
    static bool openExtents(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        int extents = 0;
        if (libvmdk_handle_get_number_of_extents(h, &extents, nullptr) == 1 && extents == 1 && startsWithKdmv(path)) {
            std::shared_ptr<libbfio_pool_t> pool = selfPool(path);
            if (!pool || libvmdk_handle_open_extent_data_files_file_io_pool(h, pool.get(), e) != 1)
                return false;
            opened.keep = pool;
            return true;
        }
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
        return libvmdk_handle_set_extent_data_files_path(h, folder.constData(), size_t(folder.size()), e) == 1 &&
               libvmdk_handle_open_extent_data_files(h, e) == 1;
    }

    static bool startsWithKdmv(const char *path)
    {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("KDMV");
    }

    // A file pool holding the one file at `path`, opened read-only.
    static std::shared_ptr<libbfio_pool_t> selfPool(const char *path)
    {
        libbfio_pool_t *pool = nullptr;
        if (libbfio_pool_initialize(&pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, nullptr) != 1)
            return {};
        std::shared_ptr<libbfio_pool_t> owned(pool, [](libbfio_pool_t *p) { libbfio_pool_free(&p, nullptr); });
        libbfio_handle_t *file = nullptr;
        if (libbfio_file_initialize(&file, nullptr) != 1)
            return {};
        int entry = 0;
        if (libbfio_file_set_name(file, path, std::strlen(path), nullptr) != 1 ||
            libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
            libbfio_handle_free(&file, nullptr);
            return {};
        }
        return owned; // the pool owns the file handle now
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
