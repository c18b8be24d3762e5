#include "fat/FatVolume.h"

#include "fat/ExfatEntrySet.h"
#include "fat/FatDirEntry.h"
#include "fat/FatTreeWalk.h"

#include <QStringList>
#include <algorithm>

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kMaxFatDirectoryBytes = 65536 * 32;       // FAT folders hold at most 65536 entries
constexpr uint64_t kMaxExfatDirectoryBytes = 256ull << 20;   // exFAT folders at most 256 MiB
constexpr uint32_t kFat32BackupSector = 6;
constexpr uint32_t kExfatBackupSector = 12;

uint64_t clustersFor(uint64_t bytes, uint32_t clusterBytes) { return (bytes + clusterBytes - 1) / clusterBytes; }

void addCluster(std::vector<ClusterRun> &runs, uint32_t c)
{
    if (!runs.empty() && runs.back().first + runs.back().count == c)
        ++runs.back().count;
    else
        runs.push_back({c, 1});
}

BootResult readBoot(const FatRead &read, uint64_t volumeOffset, uint64_t at, bool exfat)
{
    std::vector<uint8_t> sector(kSector);
    if (!read(at, sector.data(), sector.size())) {
        BootResult r;
        r.error = BootError::Unreadable;
        r.errorOffset = at;
        return r;
    }
    const ByteView v(sector.data(), sector.size());
    BootResult r = exfat ? decodeExfatBootSector(v, volumeOffset, at) : decodeFatBootSector(v, volumeOffset, at);
    if (r.ok() && exfat) {
        std::vector<uint8_t> region(size_t(r.layout.bytesPerSector) * 12);
        r.layout.checksumMismatch = !read(at, region.data(), region.size()) ||
                                    !exfatBootChecksumMatches(ByteView(region.data(), region.size()),
                                                              r.layout.bytesPerSector);
    }
    return r;
}

// The boot sector to use: the primary when it decodes (exFAT: and its checksum matches), else
// a backup; an exFAT primary with a bad checksum still serves when no backup is better.
BootResult findBoot(const FatRead &read, uint64_t offset)
{
    const BootResult primaryFat = readBoot(read, offset, offset, false);
    if (primaryFat.ok())
        return primaryFat;
    const BootResult primaryExfat = readBoot(read, offset, offset, true);
    if (primaryExfat.ok() && !primaryExfat.layout.checksumMismatch)
        return primaryExfat;
    for (uint64_t sectorBytes : {512u, 4096u}) {
        BootResult backup = readBoot(read, offset, offset + kExfatBackupSector * sectorBytes, true);
        if (backup.ok() && !backup.layout.checksumMismatch && backup.layout.bytesPerSector == sectorBytes) {
            backup.layout.fromBackup = true;
            return backup;
        }
        backup = readBoot(read, offset, offset + kFat32BackupSector * sectorBytes, false);
        if (backup.ok() && backup.layout.kind == FatKind::Fat32 && backup.layout.bytesPerSector == sectorBytes) {
            backup.layout.fromBackup = true;
            return backup;
        }
    }
    if (primaryExfat.ok())
        return primaryExfat;
    return primaryFat.error == BootError::NotFat ? primaryExfat : primaryFat;
}

} // namespace

FatVolume::FatVolume(FatRead read, const FatLayout &layout)
    : read_(std::move(read)), layout_(layout), table_(read_, layout)
{
}

FatOpenResult FatVolume::open(FatRead read, uint64_t volumeOffset, uint64_t diskBytes)
{
    FatOpenResult out;
    const BootResult boot = findBoot(read, volumeOffset);
    out.error = boot.error;
    out.errorOffset = boot.errorOffset;
    if (!boot.ok())
        return out;
    std::shared_ptr<FatVolume> volume(new FatVolume(std::move(read), boot.layout));
    volume->diskBytes_ = diskBytes;
    if (boot.layout.kind == FatKind::Exfat)
        volume->loadBitmap();
    out.volume = volume;
    return out;
}

void FatVolume::loadBitmap()
{
    FatListing rootListing;
    const ChainResult chain = directoryClusters(root(), nullptr);
    std::vector<uint8_t> rootBytes;
    readExtents(clusterExtents(chain.runs, chain.clusters * layout_.clusterBytes), rootBytes, rootListing);
    const ExfatRootMeta meta = findExfatRootMeta(ByteView(rootBytes.data(), rootBytes.size()));
    if (layout_.isCluster(meta.upcaseCluster) && meta.upcaseBytes > 0) {
        const ChainResult upcase = table_.chain(meta.upcaseCluster, clustersFor(std::min<uint64_t>(meta.upcaseBytes, 1 << 20), layout_.clusterBytes));
        metaRuns_.insert(metaRuns_.end(), upcase.runs.begin(), upcase.runs.end());
    }
    // One bit per cluster, of the clusters the disk can hold (the rest cannot be read anyway).
    uint64_t bytes = std::min<uint64_t>(meta.bitmapBytes, (uint64_t(layout_.clusterCount) + 7) / 8);
    bytes = std::min<uint64_t>(bytes, (clustersOnDisk(2, layout_.clusterCount) + 7) / 8);
    if (!layout_.isCluster(meta.bitmapCluster) || bytes == 0)
        return;
    const ChainResult bitmapChain = table_.chain(meta.bitmapCluster, clustersFor(bytes, layout_.clusterBytes));
    metaRuns_.insert(metaRuns_.end(), bitmapChain.runs.begin(), bitmapChain.runs.end());
    FatListing ignored;
    readExtents(clusterExtents(bitmapChain.runs, bytes), bitmap_, ignored);
}

uint64_t FatVolume::clustersOnDisk(uint32_t first, uint64_t count) const
{
    if (diskBytes_ == 0)
        return count;
    const uint64_t at = layout_.clusterOffset(first);
    if (at >= diskBytes_)
        return 0;
    return std::min<uint64_t>(count, clustersFor(diskBytes_ - at, layout_.clusterBytes));
}

FatEntry FatVolume::root() const
{
    FatEntry e;
    e.directory = true;
    e.firstCluster = layout_.rootCluster;
    e.size = layout_.kind == FatKind::Fat12 || layout_.kind == FatKind::Fat16 ? layout_.rootDirBytes : 0;
    e.validSize = e.size;
    return e;
}

bool FatVolume::clusterInUse(uint32_t c) const
{
    if (layout_.kind != FatKind::Exfat || bitmap_.empty())
        return table_.isAllocated(c);
    const uint64_t bit = uint64_t(c) - 2;
    return bit / 8 < bitmap_.size() && (bitmap_[size_t(bit / 8)] >> (bit % 8)) & 1;
}

std::vector<DiskExtent> FatVolume::clusterExtents(const std::vector<ClusterRun> &runs, uint64_t bytes) const
{
    std::vector<DiskExtent> out;
    for (const ClusterRun &run : runs) {
        if (bytes == 0)
            break;
        const uint64_t length = std::min<uint64_t>(uint64_t(run.count) * layout_.clusterBytes, bytes);
        out.push_back({layout_.clusterOffset(run.first), length});
        bytes -= length;
    }
    return out;
}

bool FatVolume::ownedByLive(uint32_t c) const
{
    std::call_once(liveOnce_, [this] { findLiveClusters(); });
    auto it = std::upper_bound(live_.begin(), live_.end(), c,
                               [](uint32_t v, const ClusterRun &run) { return v < run.first; });
    if (it == live_.begin())
        return false;
    --it;
    return c - it->first < it->count;
}

bool FatVolume::liveWalkComplete() const
{
    std::call_once(liveOnce_, [this] { findLiveClusters(); });
    return liveComplete_;
}

// The clusters of every live file and folder, by one walk of the live tree (each folder entered
// once). The work is bounded by the clusters of the volume: a crafted volume whose files all
// share one long chain stops the walk, which then counts as incomplete.
void FatVolume::findLiveClusters() const
{
    std::vector<ClusterRun> runs = metaRuns_;
    uint64_t budget = uint64_t(layout_.clusterCount) + 65536;
    const auto take = [&](const std::vector<ClusterRun> &more) {
        for (const ClusterRun &run : more) {
            runs.push_back(run);
            budget -= std::min<uint64_t>(budget, run.count);
        }
    };
    const auto takeFolder = [&](const FatEntry &dir) {
        const ChainResult chain = directoryClusters(dir, nullptr);
        if (!chain.ok())
            liveComplete_ = false;
        take(chain.runs);
    };
    FatWalkSteps steps;
    steps.goOn = [&budget] { return budget > 0; };
    steps.file = [&](const FatEntry &e, const QString &) {
        const uint64_t bytes = e.size; // the allocation: exFAT's data length, not its valid length
        if (bytes == 0 || !layout_.isCluster(e.firstCluster))
            return;
        const uint64_t need = std::min<uint64_t>(clustersFor(bytes, layout_.clusterBytes), budget);
        if (e.contiguous)
            take({{e.firstCluster, uint32_t(std::min<uint64_t>(need, layout_.lastCluster() - e.firstCluster + 1))}});
        else
            take(table_.chain(e.firstCluster, need).runs);
    };
    steps.folder = [&](const QString &, const FatEntry &dir) {
        takeFolder(dir);
        return QString();
    };
    steps.damaged = [this](const FatListing &, const QString &) { liveComplete_ = false; };
    if (layout_.isCluster(layout_.rootCluster))
        takeFolder(root());
    FatTreeWalk walk(*this, steps);
    walk.walk(root(), QString(), QString());
    if (budget == 0)
        liveComplete_ = false;
    std::sort(runs.begin(), runs.end(), [](const ClusterRun &a, const ClusterRun &b) { return a.first < b.first; });
    for (const ClusterRun &run : runs) {
        if (run.count == 0)
            continue;
        const uint64_t end = uint64_t(run.first) + run.count;
        if (!live_.empty() && run.first <= uint64_t(live_.back().first) + live_.back().count) {
            const uint64_t backEnd = uint64_t(live_.back().first) + live_.back().count;
            live_.back().count = uint32_t(std::max(backEnd, end) - live_.back().first);
        } else {
            live_.push_back(run);
        }
    }
}

bool FatVolume::skippedByDeleted(uint32_t c) const
{
    // FAT drivers free a deleted file's chain, so a cluster marked in use is another file's; the
    // exFAT bitmap keeps the bits of deleted files set: only what a live file owns counts.
    return layout_.kind == FatKind::Exfat ? ownedByLive(c) : clusterInUse(c);
}

void FatVolume::judgeDeletedRuns(const std::vector<ClusterRun> &runs, FatData &out) const
{
    for (const ClusterRun &run : runs)
        for (uint64_t c = run.first; c < uint64_t(run.first) + run.count; ++c) {
            if (ownedByLive(uint32_t(c))) {
                out.state = FatDataState::Overwritten;
                out.errorOffset = layout_.clusterOffset(uint32_t(c));
                return;
            }
            if ((out.state == FatDataState::Complete || out.state == FatDataState::Guessed) && clusterInUse(uint32_t(c))) {
                out.state = FatDataState::MaybeOverwritten;
                out.errorOffset = layout_.clusterOffset(uint32_t(c));
            }
        }
}

bool FatVolume::freeClustersFrom(uint32_t first, uint64_t count, std::vector<ClusterRun> &runs) const
{
    uint64_t taken = 0;
    for (uint32_t c = first; taken < count && layout_.isCluster(c); ++c) {
        if (c != first && skippedByDeleted(c))
            continue;
        addCluster(runs, c);
        ++taken;
    }
    return taken == count;
}

bool FatVolume::deletedClusters(uint32_t first, uint64_t count, std::vector<ClusterRun> &runs, bool &guessed) const
{
    if (layout_.kind == FatKind::Exfat && count > 1) {
        const ChainResult chain = table_.chain(first, count);
        if (chain.ok() && chain.clusters == count) {
            const ClusterRun &tail = chain.runs.back();
            if (table_.next(tail.first + tail.count - 1) == FatTable::kEnd) {
                runs = chain.runs;
                return true;
            }
        }
        guessed = true;
    }
    return freeClustersFrom(first, count, runs);
}

std::vector<ClusterRun> FatVolume::deletedFolderClusters(uint32_t first) const
{
    // A deleted FAT folder has no size and its chain is gone: its first cluster, then the free
    // clusters after it as long as each is full of entries (no end marker yet) and the next one
    // still reads as entries. A cluster that ends inside a long-name set goes on in the first free
    // cluster after it that closes the set (the folder was not stored in one piece); when none of
    // the next kMaxFolderGap free clusters does, in the next free one as above.
    constexpr uint32_t kMaxFolderGap = 4096;
    std::vector<ClusterRun> runs{{first, 1}};
    std::vector<uint8_t> cluster(layout_.clusterBytes);
    // The first entries of a candidate tell: a set is closed within 21 entries.
    std::vector<uint8_t> next(std::min<size_t>(layout_.clusterBytes, 1024));
    uint32_t c = first;
    const uint64_t maxClusters = std::max<uint64_t>(1, kMaxFatDirectoryBytes / layout_.clusterBytes);
    for (uint64_t n = 1; n < maxClusters; ++n) {
        if (!read_(layout_.clusterOffset(c), cluster.data(), cluster.size()))
            break;
        const ByteView last(cluster.data(), cluster.size());
        if (last.u8(last.size() - 32) == 0x00)
            break; // the folder ended in this cluster
        const OpenLongNameSet open = openSetAtEnd(last);
        uint32_t found = 0;
        uint32_t nextLooking = 0; // the next free cluster, when it reads as entries
        uint32_t candidate = c + 1;
        for (uint32_t tried = 0; tried < (open.entries ? kMaxFolderGap : 1) && layout_.isCluster(candidate); ++candidate) {
            if (skippedByDeleted(candidate))
                continue;
            ++tried;
            if (!read_(layout_.clusterOffset(candidate), next.data(), next.size()))
                continue;
            const ByteView v(next.data(), next.size());
            const bool looksLikeEntry = (v.u8(0) == kFatDeletedMark || v.u8(0) >= 0x20) && (v.u8(11) & 0xC0) == 0;
            if (tried == 1 && looksLikeEntry)
                nextLooking = candidate;
            if (open.entries && closesOpenSet(v, open)) {
                found = candidate;
                break;
            }
        }
        if (found == 0)
            found = nextLooking; // no cluster closes the set (or none is open): the next free one
        if (found == 0)
            break;
        addCluster(runs, found);
        c = found;
    }
    return runs;
}

ChainResult FatVolume::directoryClusters(const FatEntry &dir, FatListing *listing) const
{
    ChainResult out;
    const bool exfat = layout_.kind == FatKind::Exfat;
    const uint64_t maxBytes = exfat ? kMaxExfatDirectoryBytes : kMaxFatDirectoryBytes;
    const uint64_t maxClusters = std::max<uint64_t>(1, clustersFor(maxBytes, layout_.clusterBytes));
    const uint64_t sized = exfat && dir.size ? std::min(clustersFor(dir.size, layout_.clusterBytes), maxClusters)
                                             : maxClusters;
    if (!layout_.isCluster(dir.firstCluster)) {
        out.error = ChainError::OutOfRange;
        out.errorCluster = dir.firstCluster;
        return out;
    }
    if (!dir.deleted && !dir.contiguous)
        return table_.chain(dir.firstCluster, sized);
    if (!dir.deleted) {
        const uint64_t count = std::min<uint64_t>(sized, layout_.lastCluster() - dir.firstCluster + 1);
        out.runs.push_back({dir.firstCluster, uint32_t(count)});
        out.clusters = count;
        return out;
    }
    if (ownedByLive(dir.firstCluster) || dir.startLost) {
        if (listing)
            listing->overwritten = true;
        return out;
    }
    if (listing)
        listing->maybeOverwritten = clusterInUse(dir.firstCluster);
    bool guessed = false;
    if (exfat && dir.contiguous)
        out.runs.push_back(
            {dir.firstCluster, uint32_t(std::min<uint64_t>(sized, layout_.lastCluster() - dir.firstCluster + 1))});
    else if (exfat)
        deletedClusters(dir.firstCluster, sized, out.runs, guessed);
    else
        out.runs = deletedFolderClusters(dir.firstCluster);
    for (const ClusterRun &run : out.runs)
        out.clusters += run.count;
    if (guessed && listing)
        listing->guessed = true;
    return out;
}

bool FatVolume::readExtents(const std::vector<DiskExtent> &extents, std::vector<uint8_t> &bytes,
                            FatListing &listing) const
{
    uint64_t total = 0;
    for (const DiskExtent &e : extents)
        total += e.length;
    bytes.assign(size_t(total), 0);
    bool whole = true;
    size_t at = 0;
    for (const DiskExtent &e : extents) {
        if (!read_(e.offset, bytes.data() + at, size_t(e.length))) {
            // Sector by sector, so that only what cannot be read is lost.
            for (uint64_t s = 0; s < e.length; s += kSector) {
                const size_t n = size_t(std::min<uint64_t>(kSector, e.length - s));
                if (!read_(e.offset + s, bytes.data() + at + s, n)) {
                    std::fill_n(bytes.data() + at + s, n, 0);
                    listing.unreadableBytes += n;
                    if (whole)
                        listing.errorOffset = e.offset + s;
                    whole = false;
                }
            }
        }
        at += size_t(e.length);
    }
    return whole;
}

void FatVolume::keepOnDisk(std::vector<DiskExtent> &extents, FatListing &listing) const
{
    if (diskBytes_ == 0)
        return;
    for (DiskExtent &e : extents) {
        const uint64_t keep = e.offset >= diskBytes_ ? 0 : std::min(e.length, diskBytes_ - e.offset);
        if (keep == e.length)
            continue;
        if (listing.unreadableBytes == 0)
            listing.errorOffset = e.offset + keep;
        listing.unreadableBytes += e.length - keep;
        e.length = keep;
    }
}

FatListing FatVolume::list(const FatEntry &dir, bool withDeleted) const
{
    FatListing listing;
    std::vector<DiskExtent> extents;
    const bool fixedRoot = dir.firstCluster == 0 && !dir.deleted &&
                           (layout_.kind == FatKind::Fat12 || layout_.kind == FatKind::Fat16);
    if (fixedRoot) {
        extents.push_back({layout_.rootDirOffset, layout_.rootDirBytes});
    } else {
        const ChainResult chain = directoryClusters(dir, &listing);
        listing.chainError = chain.error;
        if (!chain.ok())
            listing.errorOffset = chain.errorCluster && layout_.isCluster(chain.errorCluster)
                                      ? table_.entryOffset(chain.errorCluster)
                                      : dir.entryOffset;
        extents = clusterExtents(chain.runs, chain.clusters * layout_.clusterBytes);
    }
    keepOnDisk(extents, listing);
    std::vector<uint8_t> bytes;
    readExtents(extents, bytes, listing);
    const auto diskOffsetOf = [&extents](size_t at) {
        uint64_t pos = at;
        for (const DiskExtent &e : extents) {
            if (pos < e.length)
                return e.offset + pos;
            pos -= e.length;
        }
        return uint64_t(0);
    };
    const ByteView view(bytes.data(), bytes.size());
    if (layout_.kind == FatKind::Exfat)
        listing.entries = decodeExfatDirectory(view, withDeleted, diskOffsetOf, &listing.badSets);
    else
        listing.entries = decodeFatDirectory(view, withDeleted, layout_.kind == FatKind::Fat32, diskOffsetOf);
    if (dir.deleted) // what a deleted folder held is deleted too
        for (FatEntry &e : listing.entries)
            e.deleted = true;
    uint32_t near = dir.firstCluster;
    for (FatEntry &e : listing.entries) {
        restoreClearedHighWord(e, near);
        if (layout_.isCluster(e.firstCluster))
            near = e.firstCluster;
    }
    return listing;
}

// Whether the data at `cluster` begins as a file named like `e` begins (a folder with its "."
// entry; common file types by their signature); Unknown for other types.
FatVolume::Likeness FatVolume::startsLike(const FatEntry &e, uint32_t cluster) const
{
    uint8_t head[kSector];
    const bool got = read_(layout_.clusterOffset(cluster), head, sizeof head);
    const ByteView v(head, sizeof head);
    const auto verdict = [got](bool same) { return got && same ? Likeness::Yes : Likeness::No; };
    if (e.directory)
        return verdict(v.equals(0, ".          ", 11) && (v.u8(11) & kFatDirectoryAttr));
    const QString ext = e.name.section(QLatin1Char('.'), -1).toLower();
    struct Signature {
        const char *exts;
        size_t at;
        const char *bytes;
        size_t length;
    };
    static const Signature signatures[] = {
        {"jpg jpeg", 0, "\xFF\xD8\xFF", 3},    {"png", 0, "\x89PNG", 4},        {"gif", 0, "GIF8", 4},
        {"bmp", 0, "BM", 2},                    {"pdf", 0, "%PDF", 4},            {"zip docx xlsx pptx", 0, "PK\x03\x04", 4},
        {"doc xls ppt", 0, "\xD0\xCF\x11\xE0", 4}, {"mp4 mov m4a 3gp heic", 4, "ftyp", 4}, {"avi wav", 0, "RIFF", 4},
        {"mp3", 0, "ID3", 3},                   {"rar", 0, "Rar!", 4},            {"cr2 tif tiff", 0, "II*", 3},
    };
    for (const Signature &sig : signatures)
        if (QString::fromLatin1(sig.exts).split(QLatin1Char(' ')).contains(ext))
            return verdict(v.equals(sig.at, sig.bytes, sig.length));
    return Likeness::Unknown;
}

// Windows clears the high half of a FAT32 entry's first cluster when it deletes the entry: on a
// volume of more than 65536 clusters the start is one of low + k * 65536. A folder or a file of a
// known type takes the free one whose data begins as it should, the one nearest `near` when
// several do (the entry before it in its folder: a camera writes a folder's files one after the
// other); when none does, its data counts as lost. Other files keep the entry's value.
void FatVolume::restoreClearedHighWord(FatEntry &e, uint32_t near) const
{
    if (layout_.kind != FatKind::Fat32 || !e.deleted || e.firstCluster > 0xFFFF ||
        layout_.lastCluster() <= 0xFFFF || (!e.directory && e.size == 0))
        return;
    std::vector<uint32_t> pool;
    bool anyFree = false;
    for (uint64_t c = e.firstCluster; c <= layout_.lastCluster(); c += 0x10000) {
        if (!layout_.isCluster(uint32_t(c)) || clusterInUse(uint32_t(c)))
            continue;
        const Likeness like = startsLike(e, uint32_t(c));
        if (like == Likeness::Unknown)
            return; // nothing tells the places apart: the entry stays as it is
        anyFree = true;
        if (like == Likeness::Yes)
            pool.push_back(uint32_t(c));
    }
    if (pool.empty()) {
        e.startLost = anyFree; // its beginning is at none of the free places: its data is gone
        return;
    }
    const auto distance = [near](uint32_t c) { return c > near ? c - near : near - c; };
    e.firstCluster = *std::min_element(pool.begin(), pool.end(),
                                       [&](uint32_t a, uint32_t b) { return distance(a) < distance(b); });
}

FatData FatVolume::data(const FatEntry &file) const
{
    FatData out;
    const uint64_t stored = layout_.kind == FatKind::Exfat ? file.validSize : file.size;
    out.zeroTail = file.size - stored;
    if (stored == 0)
        return out;
    const uint64_t need = clustersFor(stored, layout_.clusterBytes);
    std::vector<ClusterRun> runs;
    if (!layout_.isCluster(file.firstCluster)) {
        out.state = file.deleted ? FatDataState::Overwritten : FatDataState::Damaged;
        out.errorOffset = file.entryOffset;
        return out;
    }
    if (file.contiguous) {
        const uint64_t count = std::min<uint64_t>(need, layout_.lastCluster() - file.firstCluster + 1);
        runs.push_back({file.firstCluster, uint32_t(count)});
        if (count < need) {
            out.state = FatDataState::Damaged;
            out.errorOffset = file.entryOffset;
        }
    } else if (file.deleted) {
        bool guessed = false;
        if (!deletedClusters(file.firstCluster, need, runs, guessed)) {
            out.state = FatDataState::Damaged;
            out.errorOffset = file.entryOffset;
        } else if (guessed) {
            out.state = FatDataState::Guessed;
            out.errorOffset = table_.entryOffset(file.firstCluster);
        }
    } else {
        const ChainResult chain = table_.chain(file.firstCluster, need);
        runs = chain.runs;
        if (!chain.ok() || chain.clusters < need) {
            out.state = FatDataState::Damaged;
            out.errorOffset = chain.ok() ? table_.entryOffset(runs.back().first + runs.back().count - 1)
                                         : table_.entryOffset(chain.errorCluster);
        }
    }
    if (file.deleted) {
        judgeDeletedRuns(runs, out);
        if (out.state == FatDataState::Overwritten)
            return out;
        if (file.startLost && out.state == FatDataState::Complete) {
            // Its first cluster's high half was cleared and no free place begins as its type does:
            // the entry's own value is copied for the user to judge.
            out.state = FatDataState::MaybeOverwritten;
            out.errorOffset = file.entryOffset;
        }
    }
    out.extents = clusterExtents(runs, stored);
    return out;
}

FatProbe probeFatVolume(const FatRead &read, uint64_t offset)
{
    FatProbe p;
    const BootResult boot = findBoot(read, offset);
    if (!boot.ok())
        return p;
    p.found = true;
    p.kind = boot.layout.kind;
    p.bytes = boot.layout.volumeBytes;
    return p;
}
