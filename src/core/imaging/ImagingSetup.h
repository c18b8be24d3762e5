#pragma once
// What the front ends share to image a list row: the part of the disk the row stands for, the
// destination check, and the source read (time-limited, on the disk open in the engine).
#include "imaging/DiskImager.h"

#include <QString>
#include <cstdint>
#include <functional>

struct Recovery;

struct ImagingTarget {
    int disk = -1;
    uint64_t offset = 0; // first byte of the row on its disk
    uint64_t length = 0;
    bool wholeDisk = true;
    QString error;       // why the row cannot be imaged
};

// Opens the disk of list row `row` and tells which bytes of it the row covers.
ImagingTarget imagingTargetOfRow(Recovery &r, int row);

// Why the image (or its map) may not be written at these paths for disk `disk`: a folder on
// that disk (the same check as the copy), or the source itself. Empty when they may.
QString imageDestinationProblem(Recovery &r, int disk, const QString &imagePath, const QString &mapPath);

// The default mapfile of an image: IMAGE.map.
QString defaultMapPath(const QString &imagePath);

// The imaging job for the target, reading through the disk open in `r`.
ImagingJob imagingJobFor(Recovery &r, const ImagingTarget &target, const QString &imagePath, const QString &mapPath);
