#pragma once
// A fixture disk image held in memory whose reads can fail, imaged straight through its reads.
#include "MemoryPlatform.h"
#include "imaging/DiskImager.h"

#include <QByteArray>
#include <QString>

struct FailingFixtureDisk {
    explicit FailingFixtureDisk(const QString &fixtureName);
    explicit FailingFixtureDisk(const QByteArray &diskBytes);
    // A job imaging the whole disk into `imagePath` (map: IMAGE.map), read without a time limit.
    ImagingJob job(const QString &imagePath);

    MemoryPlatform platform;
    QByteArray bytes;
    int handle = -1;
};

// Runs the job until it finishes, stopping it each time `stopAt` says so and starting it again.
// Returns the last run's result; `runs` counts the runs.
ImagingResult imageWithStops(ImagingJob job, const std::function<bool(const ImagingStatus &)> &stopAt, int &runs);

QByteArray readWholeFile(const QString &path);
