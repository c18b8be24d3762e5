#include "ImagingSupport.h"

#include "TestSupport.h"

#include <QFile>

FailingFixtureDisk::FailingFixtureDisk(const QString &fixtureName)
    : FailingFixtureDisk(readWholeFile(fixturePath(fixtureName)))
{
}

FailingFixtureDisk::FailingFixtureDisk(const QByteArray &diskBytes) : bytes(diskBytes)
{
    platform.addDisk(bytes);
    handle = platform.openDisk(0);
}

ImagingJob FailingFixtureDisk::job(const QString &imagePath)
{
    ImagingJob job;
    job.read = [this](uint64_t offset, void *buffer, size_t length) {
        return platform.readAt(handle, offset, buffer, length);
    };
    job.size = uint64_t(bytes.size());
    job.imagePath = imagePath;
    job.mapPath = imagePath + QStringLiteral(".map");
    return job;
}

ImagingResult imageWithStops(ImagingJob job, const std::function<bool(const ImagingStatus &)> &stopAt, int &runs)
{
    job.progress = [&stopAt](const ImagingStatus &s) { return !stopAt(s); };
    ImagingResult result;
    for (runs = 1; runs < 10000; ++runs) {
        result = runImaging(job);
        if (result.outcome != ImagingResult::Outcome::Stopped)
            break;
    }
    return result;
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
