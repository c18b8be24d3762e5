// E01 (EWF) images through libewf. The segment files of a split image (.E01, .E02, ...) are
// found beside the first one; an image under another name opens as its single segment.
#include "platform/images/DiskImage.h"
#include "platform/images/LibraryImage.h"

#include <cstring>
#include <libewf.h>

namespace {

struct EwfLibrary {
    using Handle = libewf_handle_t;
    using Error = libewf_error_t;
    static constexpr auto initialize = libewf_handle_initialize;
    static constexpr auto free = libewf_handle_free;
    static bool open(Handle *h, const char *path, Error **e, LibraryOpen &opened)
    {
        char **segments = nullptr;
        int count = 0;
        if (libewf_glob(path, std::strlen(path), LIBEWF_FORMAT_UNKNOWN, &segments, &count, nullptr) == 1 &&
            count > 0) {
            const bool ok = libewf_handle_open(h, segments, count, LIBEWF_OPEN_READ, e) == 1;
            libewf_glob_free(segments, count, nullptr);
            return ok && whole(h, opened);
        }
        char *single[] = {const_cast<char *>(path)};
        return libewf_handle_open(h, single, 1, LIBEWF_OPEN_READ, e) == 1 && whole(h, opened);
    }
    // libewf opens a set whose segments are damaged; such a set is refused, not read with holes.
    static bool whole(Handle *h, LibraryOpen &opened)
    {
        if (libewf_handle_segment_files_corrupted(h, nullptr) != 1)
            return true;
        opened.refusal = QStringLiteral("its segment files are damaged or incomplete");
        libewf_handle_close(h, nullptr);
        return false;
    }
    static constexpr auto close = libewf_handle_close;
    static constexpr auto mediaSize = libewf_handle_get_media_size;
    static constexpr auto read = libewf_handle_read_random;
    static constexpr auto errorText = libewf_error_backtrace_sprint;
    static constexpr auto freeError = libewf_error_free;
};

} // namespace

bool isEwfImage(const QString &path)
{
    return libewf_check_file_signature(QFile::encodeName(path).constData(), nullptr) == 1;
}

DiskOpen openEwfImage(const QString &path)
{
    return LibraryImage<EwfLibrary>::open(path);
}
