// VMDK images through libvmdk: a descriptor file with its extent files, or one file holding both
// (monolithic sparse, stream-optimised). Extent names come from the descriptor, which is outside
// input: only their last component is looked up, in the image's own folder.
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"

#include <QFileInfo>
#include <QStringList>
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
    // extents from the image's folder, by the last component of the names in the descriptor. The
    // files are opened here and handed over as a pool: the library's own joining of folder and
    // name reads past the end of the name.
    static bool openExtents(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        int extents = 0;
        if (libvmdk_handle_get_number_of_extents(h, &extents, e) != 1)
            return false;
        QStringList files;
        if (extents == 1 && startsWithKdmv(path)) {
            files << QFile::decodeName(path);
        } else {
            const QString folder = QFileInfo(QFile::decodeName(path)).absolutePath();
            for (int i = 0; i < extents; ++i) {
                const QString name = QFileInfo(extentFileName(h, i).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
                const QString file = folder + QLatin1Char('/') + name;
                if (name.isEmpty() || !QFileInfo(file).isFile()) {
                    opened.refusal = QStringLiteral("VMDK image: extent file %1 is missing").arg(file);
                    return false;
                }
                files << file;
            }
        }
        std::shared_ptr<libbfio_pool_t> pool = poolOf(files);
        if (!pool || libvmdk_handle_open_extent_data_files_file_io_pool(h, pool.get(), e) != 1)
            return false;
        opened.keep = pool;
        return true;
    }

    // The file name extent `index` has in the descriptor; empty when it has none.
    static QString extentFileName(Handle *h, int index)
    {
        libvmdk_extent_descriptor_t *extent = nullptr;
        if (libvmdk_handle_get_extent_descriptor(h, index, &extent, nullptr) != 1)
            return {};
        QString name;
        size_t size = 0;
        if (libvmdk_extent_descriptor_get_utf8_filename_size(extent, &size, nullptr) == 1 && size > 1 && size < 65536) {
            QByteArray bytes(int(size), '\0');
            if (libvmdk_extent_descriptor_get_utf8_filename(extent, reinterpret_cast<uint8_t *>(bytes.data()), size,
                                                            nullptr) == 1)
                name = QString::fromUtf8(bytes.constData());
        }
        libvmdk_extent_descriptor_free(&extent, nullptr);
        return name;
    }

    static bool startsWithKdmv(const char *path)
    {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("KDMV");
    }

    // A file pool holding `files` in order (entry i = extent i), each opened read-only.
    static std::shared_ptr<libbfio_pool_t> poolOf(const QStringList &files)
    {
        libbfio_pool_t *pool = nullptr;
        if (libbfio_pool_initialize(&pool, 0, LIBBFIO_POOL_UNLIMITED_NUMBER_OF_OPEN_HANDLES, nullptr) != 1)
            return {};
        std::shared_ptr<libbfio_pool_t> owned(pool, [](libbfio_pool_t *p) { libbfio_pool_free(&p, nullptr); });
        for (const QString &path : files) {
            const QByteArray name = QFile::encodeName(path);
            libbfio_handle_t *file = nullptr;
            if (libbfio_file_initialize(&file, nullptr) != 1)
                return {};
            int entry = 0;
            if (libbfio_file_set_name(file, name.constData(), size_t(name.size()), nullptr) != 1 ||
                libbfio_pool_append_handle(pool, &entry, file, LIBBFIO_OPEN_READ, nullptr) != 1) {
                libbfio_handle_free(&file, nullptr);
                return {};
            }
        }
        return owned; // the pool owns the file handles now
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
