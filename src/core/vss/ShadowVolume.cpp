/*
 * Adapts a plain read function to libvshadow: a VolumeIo holding that function and a position is
 * wrapped in a libbfio handle through callbacks, and the library opens the volume from it.
 * ShadowVolume::open then fetches every store and orders them by creation time, so copy numbers
 * run oldest first; read, volumeBytes and copies map numbers through that order under one mutex.
 * listShadowCopies and openShadowCopy check the header at kShadowHeaderOffset first, so the
 * library is opened only on a volume whose header is valid.
 */
#include "vss/ShadowVolume.h"

#include "vss/ShadowHeader.h"

#include <libbfio.h>
#include <libvshadow.h>

#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

// What libvshadow reads through: the volume's bytes by our reader, with a position.
struct VolumeIo {
    // Takes a volume offset and must fill the whole length; position is where the library's next
    // read starts.
    VolumeReadFn read;
    uint64_t size = 0;
    uint64_t position = 0;
    bool open = false;
};

VolumeIo *io(intptr_t *handle) { return reinterpret_cast<VolumeIo *>(handle); }

int freeIo(intptr_t **handle, libbfio_error_t **)
{
    if (handle) {
        delete io(*handle);
        *handle = nullptr;
    }
    return 1;
}

int cloneIo(intptr_t **destination, intptr_t *source, libbfio_error_t **)
{
    if (!destination || !source)
        return -1;
    // A clone shares the reader and size but starts closed at position 0, so it keeps a position
    // of its own.
    auto *copy = new VolumeIo(*io(source));
    copy->open = false;
    copy->position = 0;
    *destination = reinterpret_cast<intptr_t *>(copy);
    return 1;
}

int openIo(intptr_t *handle, int accessFlags, libbfio_error_t **)
{
    // Write access is refused at open, and writeIo refuses every write as well.
    if (accessFlags & LIBBFIO_ACCESS_FLAG_WRITE)
        return -1; // read-only, always
    io(handle)->open = true;
    return 1;
}

int closeIo(intptr_t *handle, libbfio_error_t **)
{
    io(handle)->open = false;
    return 0;
}

ssize_t readIo(intptr_t *handle, uint8_t *buffer, size_t size, libbfio_error_t **)
{
    VolumeIo &v = *io(handle);
    // At or past the end a read gives 0 bytes; otherwise it is cut to what is left, so 4096 bytes
    // asked at 1,046,528 of a 1,048,576-byte volume give 2048.
    if (v.position >= v.size)
        return 0;
    const size_t n = size_t(std::min<uint64_t>(size, v.size - v.position));
    if (!v.read(v.position, buffer, n))
        return -1;
    v.position += n;
    return ssize_t(n);
}

ssize_t writeIo(intptr_t *, const uint8_t *, size_t, libbfio_error_t **) { return -1; }

off64_t seekIo(intptr_t *handle, off64_t offset, int whence, libbfio_error_t **)
{
    VolumeIo &v = *io(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(v.position);
    else if (whence == SEEK_END)
        base = int64_t(v.size);
    else if (whence != SEEK_SET)
        return -1;
    // A position below zero is refused; SEEK_END with -512 on a 1,000,000-byte volume lands at
    // 999,488, and a position past the end is allowed, with readIo then giving 0.
    if (offset < -base)
        return -1;
    v.position = uint64_t(base + offset);
    return off64_t(v.position);
}

int existsIo(intptr_t *, libbfio_error_t **) { return 1; }
int isOpenIo(intptr_t *handle, libbfio_error_t **) { return io(handle)->open ? 1 : 0; }

int sizeIo(intptr_t *handle, size64_t *size, libbfio_error_t **)
{
    *size = io(handle)->size;
    return 1;
}

// The library's failure without its function names, innermost first, at most three steps.
QString takeError(libvshadow_error_t *&error)
{
    if (!error)
        return QStringLiteral("unknown error");
    char text[4096] = {};
    libvshadow_error_backtrace_sprint(error, text, sizeof text);
    // The error is freed here, so the caller hands it over and must not use it again.
    libvshadow_error_free(&error);
    QStringList steps;
    // Each backtrace line keeps only what follows its first ": ", trimmed and without a final
    // period, so "fn: text." becomes "text"; empty results are skipped and only the first three
    // are kept.
    for (QString line : QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QStringLiteral(": "));
        line = line.mid(colon < 0 ? 0 : colon + 2).trimmed();
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        if (!line.isEmpty() && steps.size() < 3)
            steps << line;
    }
    return steps.isEmpty() ? QStringLiteral("unknown error") : steps.join(QStringLiteral("; "));
}

} // namespace

struct ShadowVolume::Library {
    libbfio_handle_t *file = nullptr;
    libvshadow_volume_t *volume = nullptr;
    bool open = false;
    std::vector<libvshadow_store_t *> stores;

    // Teardown runs in reverse of setup: stores first, then the volume is closed and freed, then
    // the libbfio handle; stores left null by a failed fetch are skipped.
    ~Library()
    {
        for (libvshadow_store_t *&store : stores)
            if (store)
                libvshadow_store_free(&store, nullptr);
        if (open)
            libvshadow_volume_close(volume, nullptr);
        if (volume)
            libvshadow_volume_free(&volume, nullptr);
        if (file)
            libbfio_handle_free(&file, nullptr);
    }
};

std::unique_ptr<ShadowVolume> ShadowVolume::open(VolumeReadFn read, uint64_t volumeBytes, QString &error)
{
    std::unique_ptr<ShadowVolume> shadow(new ShadowVolume);
    shadow->lib_ = std::make_unique<Library>();
    Library &lib = *shadow->lib_;
    // The managed flag makes the libbfio handle free volumeIo through freeIo; it is deleted here
    // only when initialization fails.
    auto *volumeIo = new VolumeIo{std::move(read), volumeBytes, 0, false};
    if (libbfio_handle_initialize(&lib.file, reinterpret_cast<intptr_t *>(volumeIo), freeIo, cloneIo, openIo,
                                  closeIo, readIo, writeIo, seekIo, existsIo, isOpenIo, sizeIo,
                                  LIBBFIO_FLAG_IO_HANDLE_MANAGED | LIBBFIO_FLAG_IO_HANDLE_CLONE_BY_FUNCTION,
                                  nullptr) != 1) {
        delete volumeIo;
        error = QStringLiteral("cannot set up the reader of the shadow copies");
        return nullptr;
    }
    libvshadow_error_t *libError = nullptr;
    if (libvshadow_volume_initialize(&lib.volume, &libError) != 1 ||
        libvshadow_volume_open_file_io_handle(lib.volume, lib.file, LIBVSHADOW_OPEN_READ, &libError) != 1) {
        error = takeError(libError);
        // Each early return destroys shadow, and the Library destructor releases whatever was set
        // up so far.
        return nullptr;
    }
    // Set only after a successful open, so the destructor closes only a volume that was opened.
    lib.open = true;
    int count = 0;
    if (libvshadow_volume_get_number_of_stores(lib.volume, &count, &libError) != 1) {
        error = takeError(libError);
        return nullptr;
    }
    std::vector<std::pair<uint64_t, int>> byTime;
    // A negative count gives no stores; every slot starts null so a failed fetch leaves the rest
    // for the destructor to skip.
    lib.stores.assign(size_t(std::max(count, 0)), nullptr);
    for (int i = 0; i < count; ++i) {
        uint64_t time = 0;
        if (libvshadow_volume_get_store(lib.volume, i, &lib.stores[size_t(i)], &libError) != 1 ||
            libvshadow_store_get_creation_time(lib.stores[size_t(i)], &time, &libError) != 1) {
            error = QStringLiteral("shadow copy %1: %2").arg(i + 1).arg(takeError(libError));
            return nullptr;
        }
        byTime.emplace_back(time, i);
    }
    // A stable sort by creation time: stores with times 30, 10, 20 give storeOfCopy_ = {1, 2, 0},
    // so copy 1 is store 1; equal times keep the library's order.
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : byTime)
        shadow->storeOfCopy_.push_back(entry.second);
    return shadow;
}

ShadowVolume::~ShadowVolume() = default;

uint64_t ShadowVolume::volumeBytes(int number)
{
    // A number out of range and a failed size query both give 0.
    if (number < 1 || number > int(storeOfCopy_.size()))
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    size64_t size = 0;
    if (libvshadow_store_get_volume_size(lib_->stores[size_t(storeOfCopy_[size_t(number - 1)])], &size, nullptr) != 1)
        return 0;
    return size;
}

std::vector<ShadowCopyInfo> ShadowVolume::copies()
{
    std::vector<ShadowCopyInfo> list;
    for (int number = 1; number <= int(storeOfCopy_.size()); ++number) {
        ShadowCopyInfo info;
        info.number = number;
        info.volumeBytes = volumeBytes(number);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            libvshadow_store_get_creation_time(lib_->stores[size_t(storeOfCopy_[size_t(number - 1)])],
                                               &info.creationTime, nullptr);
        }
        uint8_t sector[512];
        // Only the probe's error is kept, in info.error; its bytes are discarded.
        read(number, 0, sector, sizeof sector, &info.error);
        list.push_back(info);
    }
    return list;
}

bool ShadowVolume::read(int number, uint64_t offset, void *buffer, size_t length, QString *error)
{
    if (number < 1 || number > int(storeOfCopy_.size())) {
        if (error)
            *error = QStringLiteral("no shadow copy %1").arg(number);
        return false;
    }
    // The lock covers the whole loop, so one copy read is never interleaved with another through
    // the shared reader.
    std::lock_guard<std::mutex> lock(mutex_);
    libvshadow_store_t *store = lib_->stores[size_t(storeOfCopy_[size_t(number - 1)])];
    auto *out = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    // The library may return fewer bytes than asked, so reading repeats from offset + done until
    // all are in; a result of 0 means the copy's volume ended first.
    while (done < length) {
        libvshadow_error_t *libError = nullptr;
        const ssize_t n = libvshadow_store_read_buffer_at_offset(store, out + done, length - done,
                                                                 off64_t(offset + done), &libError);
        if (n <= 0) {
            if (error)
                *error = n == 0 ? QStringLiteral("past the end of the copy's volume") : takeError(libError);
            else if (libError)
                libvshadow_error_free(&libError);
            return false;
        }
        done += size_t(n);
    }
    return true;
}

ShadowCopyList listShadowCopies(const VolumeReadFn &read, uint64_t volumeBytes)
{
    ShadowCopyList list;
    uint8_t header[128];
    // A header that cannot be read counts as no header: present stays false and no error is given.
    if (!read(kShadowHeaderOffset, header, sizeof header))
        return list;
    const ShadowHeader decoded = decodeShadowHeader(ByteView(header, sizeof header));
    list.present = decoded.present;
    if (!decoded.present)
        return list;
    if (!decoded.error.isEmpty()) {
        list.error = decoded.error;
        return list;
    }
    QString error;
    // read is copied into the library's reader, since open takes the function by value.
    std::unique_ptr<ShadowVolume> volume = ShadowVolume::open(read, volumeBytes, error);
    if (!volume)
        list.error = error;
    else
        list.copies = volume->copies();
    return list;
}

ShadowCopySource::ShadowCopySource(std::shared_ptr<ShadowVolume> volume, int number)
    : volume_(std::move(volume)), number_(number), size_(volume_->volumeBytes(number))
{
}

bool ShadowCopySource::readAt(uint64_t offset, void *buffer, size_t length)
{
    return volume_->read(number_, offset, buffer, length);
}

std::unique_ptr<ShadowCopySource> openShadowCopy(VolumeReadFn read, uint64_t volumeBytes, int number, QString &error)
{
    uint8_t header[128];
    if (!read(kShadowHeaderOffset, header, sizeof header)) {
        error = QStringLiteral("the shadow-copy header cannot be read");
        return nullptr;
    }
    const ShadowHeader decoded = decodeShadowHeader(ByteView(header, sizeof header));
    if (!decoded.present || !decoded.error.isEmpty()) {
        error = decoded.present ? decoded.error : QStringLiteral("the volume holds no shadow copies");
        return nullptr;
    }
    std::shared_ptr<ShadowVolume> volume = ShadowVolume::open(std::move(read), volumeBytes, error);
    if (!volume)
        return nullptr;
    uint8_t sector[512];
    // Reading the copy's first sector makes a number out of range, or a store that fails, give its
    // error now instead of at the first scan read.
    if (!volume->read(number, 0, sector, sizeof sector, &error))
        return nullptr;
    return std::make_unique<ShadowCopySource>(std::move(volume), number);
}
