#include "imaging/ImagingSetup.h"

#include "session/RawReader.h"
#include "state/Recovery.h"

#include <QFileInfo>

namespace {

using SourceRead = std::function<bool(uint64_t, void *, size_t)>;

// The one place the imaging's reads of the disk are made: the time-limited read, so that a
// sector the drive retries for long counts as failed.
SourceRead timedSourceRead(Recovery &r, uint64_t base)
{
    return [&r, base](uint64_t offset, void *buffer, size_t length) {
        return readDiskBytesTimed(r, base + offset, buffer, length);
    };
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

} // namespace

ImagingTarget imagingTargetOfRow(Recovery &r, int row)
{
    ImagingTarget t;
    if (row < 0 || row >= r.session.listLines.size()) {
        t.error = QStringLiteral("no list row %1").arg(row);
        return t;
    }
    t.disk = diskOfListRow(r, row);
    if (!openDevice(r, t.disk)) {
        t.error = QStringLiteral("disk %1 does not open").arg(t.disk);
        return t;
    }
    const uint64_t diskBytes = r.platform.openDiskBytes(r.session.hDevice) ? r.platform.openDiskBytes(r.session.hDevice)
                                                                   : readableDeviceEnd(r);
    const ListLine &line = r.session.listLines[row];
    if (line.partitionIndex >= 0 && line.partitionIndex < r.session.partitions.size()) {
        const PartitionEntry &p = r.session.partitions[line.partitionIndex];
        t.wholeDisk = false;
        t.offset = p.startSector * 512;
        t.length = t.offset < diskBytes ? std::min(p.sectorCount * 512, diskBytes - t.offset) : 0;
    } else {
        t.length = diskBytes;
    }
    if (t.length == 0)
        t.error = QStringLiteral("the size of row %1 cannot be told").arg(row);
    return t;
}

QString imageDestinationProblem(Recovery &r, int disk, const QString &imagePath, const QString &mapPath)
{
    const QString source = r.platform.diskPath(disk);
    for (const QString &path : {imagePath, mapPath}) {
        if (sameFile(path, source) || QFileInfo(path).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
            return QStringLiteral("%1 is the disk being imaged").arg(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo(folder).isDir())
            return QStringLiteral("the folder %1 does not exist").arg(folder);
        if (r.platform.folderOnDisk(folder + QLatin1Char('/'), disk))
            return QStringLiteral("%1 lies on the disk being imaged; choose a file on another disk").arg(path);
    }
    return {};
}

QString defaultMapPath(const QString &imagePath)
{
    return imagePath + QStringLiteral(".map");
}

ImagingJob imagingJobFor(Recovery &r, const ImagingTarget &target, const QString &imagePath, const QString &mapPath)
{
    ImagingJob job;
    job.read = timedSourceRead(r, target.offset);
    job.finishReads = [&r] { finishTimedReads(r); };
    job.size = target.length;
    job.wholeDisk = target.wholeDisk;
    job.imagePath = imagePath;
    job.mapPath = mapPath;
    return job;
}
