#include "FuzzSupport.h"

#include "session/RawReader.h"
#include "util/ByteView.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void fuzzInitQt()
{
    static int argc = 1;
    static char name[] = "velmo-fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

namespace {

void placeChunks(MemoryPlatform &platform, int disk, ByteView in, uint64_t diskSize)
{
    size_t at = 0;
    for (int guard = 0; guard < 65536 && in.has(at, 6); ++guard) {
        const uint64_t offset = uint64_t(in.u32(at)) * 512;
        const size_t length = std::min<size_t>(in.u16(at + 4), in.size() - at - 6);
        at += 6;
        if (offset < diskSize && length > 0 && length <= diskSize - offset)
            platform.place(disk, offset,
                           QByteArray(reinterpret_cast<const char *>(in.data() + at), int(length)));
        at += length;
    }
}

} // namespace

int addFuzzDisk(MemoryPlatform &platform, const uint8_t *data, size_t size, unsigned maxLog2)
{
    ByteView in(data, size);
    const uint8_t flags = in.u8(0);
    const unsigned log2 = std::clamp<unsigned>(in.u8(1), 16, std::max(16u, maxLog2));
    const uint64_t diskSize = uint64_t(1) << log2;
    ByteView body = in.sub(2, size);
    if (flags & 2) {
        const int disk = platform.addDisk({}, diskSize);
        placeChunks(platform, disk, body, diskSize);
        return disk;
    }
    const size_t take = size_t(std::min<uint64_t>(body.size(), diskSize));
    return platform.addDisk(QByteArray(reinterpret_cast<const char *>(body.data()), int(take)), diskSize,
                            flags & 1);
}

FuzzEngine::FuzzEngine(const uint8_t *data, size_t size, unsigned maxLog2, FuzzLayout layout)
{
    fuzzInitQt();
    if (layout == FuzzLayout::Raw) {
        const uint64_t diskSize = uint64_t(1) << maxLog2;
        const size_t take = size_t(std::min<uint64_t>(size, diskSize));
        platform.addDisk(QByteArray(reinterpret_cast<const char *>(data), int(take)), diskSize);
    } else {
        addFuzzDisk(platform, data, size, maxLog2);
    }
    r = std::make_unique<Recovery>(platform, ui);
    openDevice(*r, 0);
}

FuzzEngine::~FuzzEngine()
{
    closeDevice(*r);
    r.reset();
    if (platform.openHandles() != 0) {
        std::fprintf(stderr, "fuzz: %d disk handle(s) left open\n", platform.openHandles());
        std::abort();
    }
}

FuzzVolume setUpFuzzVolume(FuzzEngine &e, size_t inputSize, int32_t mostRecords)
{
    const int32_t records = int32_t(std::clamp<size_t>(inputSize / 1024 + 1, 6, size_t(mostRecords)));
    uint8_t boot[512];
    ReadDisk512(*e.r, 0, boot);
    const ByteView b(boot, sizeof boot);
    FuzzVolume v;
    v.sectorsPerCluster = b.u8(13) ? b.u8(13) : 8;
    DiskGeometry g;
    e.platform.diskGeometry(0, g);
    const uint64_t diskSectors = g.cylinders * 255 * 63 + 16065;
    const uint64_t cluster = b.u64(48);
    if (cluster < diskSectors && cluster * uint64_t(v.sectorsPerCluster) < diskSectors)
        v.mftSector = cluster * uint64_t(v.sectorsPerCluster);
    v.records = records;
    e.r->mftRuns = {MftRun{v.mftSector, records}};
    return v;
}

OutputSizeLimit::OutputSizeLimit() : saved_{}
{
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit {64 << 20, saved_.rlim_max};
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < limit.rlim_cur)
        limit.rlim_cur = saved_.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

OutputSizeLimit::~OutputSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_);
}

namespace {
// The output folder sits four levels below a private root; a name that climbs out of it
// leaves an extra entry on one of the levels above.
const char *const kLevels[] = {"a", "b", "c", "out"};

QString fuzzRoot()
{
    return QDir::tempPath() + QStringLiteral("/velmo-fuzz-%1").arg(::getpid());
}
} // namespace

QString makeFuzzFolder()
{
    QString path = fuzzRoot();
    for (const char *level : kLevels)
        path += QLatin1Char('/') + QLatin1String(level);
    QDir().mkpath(path);
    return path;
}

void removeFuzzFolder(const QString &folder)
{
    QString level = fuzzRoot();
    for (const char *name : kLevels) {
        const QStringList entries = QDir(level).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                          QDir::System);
        if (entries != QStringList{QLatin1String(name)}) {
            std::fprintf(stderr, "fuzz: a file landed outside the output folder, in %s: %s\n",
                         qPrintable(level), qPrintable(entries.join(QLatin1Char(' '))));
            std::abort();
        }
        level += QLatin1Char('/') + QLatin1String(name);
    }
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}
