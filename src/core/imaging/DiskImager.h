#pragma once
// Images a failing disk (or one partition of it) into a file with a mapfile: first what recovery
// needs to see the files (partition tables, boot sectors, file-system metadata), then the rest in
// disk order skipping ahead past failures, then the skipped areas backwards and forwards, then
// the failed blocks trimmed sector by sector from their edges and scraped within a budget of
// failing reads. A stopped run leaves image and map consistent; the next run with the same files
// goes on where it stopped and never reads a finished area again.
#include "platform/images/RescueMap.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

enum class ImagingPass { Metadata = 1, Forward, Backward, Sweep, Trim, Scrape, Done };

// Short English name of a pass ("metadata", "forward", ...).
QString imagingPassName(ImagingPass pass);

struct ImagingSettings {
    uint64_t block = 64 * 1024;           // read size of the copying passes
    uint64_t sector = 512;                // trimming and scraping go this fine
    uint64_t maxSkip = 16 * 1024 * 1024;  // furthest jump past a failing area
    int scrapeFailures = 256;             // failing reads scraping may spend in all
    int saveEveryMs = 30000;              // the map is saved at least this often
};

struct ImagingStatus {
    ImagingPass pass = ImagingPass::Metadata;
    uint64_t size = 0;
    uint64_t rescued = 0;     // finished bytes
    uint64_t bad = 0;         // bytes tried that did not read (yet)
    uint64_t untried = 0;
    uint64_t position = 0;
    uint64_t reads = 0;       // reads of the source in this run
    uint64_t failedReads = 0;
    double bytesPerSecond = 0; // bytes rescued per second in this run
    int64_t secondsLeft = -1;  // to read what is untried at that rate; -1 unknown
};

struct ImagingJob {
    // Reads exactly `length` bytes of the source at `offset` (from its start); false when the
    // source did not give them (in time).
    std::function<bool(uint64_t offset, void *buffer, size_t length)> read;
    // Waits for a read the source may still be working on (called before the run returns).
    std::function<void()> finishReads;
    uint64_t size = 0;
    bool wholeDisk = true; // a disk with a partition table, else one volume
    QString imagePath;
    QString mapPath;
    ImagingSettings settings;
    // Told after every read; returning false stops the run (image and map are kept consistent).
    std::function<bool(const ImagingStatus &)> progress;
};

struct ImagingResult {
    enum class Outcome { Finished, Stopped, Failed };
    Outcome outcome = Outcome::Failed;
    QString error;
    ImagingStatus status;
    bool resumed = false;
    uint64_t unreadable() const { return status.size - status.rescued; }
};

// The image file refused: an image without its map is never written over, nor a map without
// its image taken for one; empty when the files may be used.
QString imagingFilesProblem(const QString &imagePath, const QString &mapPath);

ImagingResult runImaging(const ImagingJob &job);
