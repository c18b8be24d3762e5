#pragma once
// Images a failing disk (or one partition of it) into a file with a mapfile: first what recovery
// needs to see the files (partition tables, boot sectors, file-system metadata), then the rest in
// disk order skipping ahead past failures, then the skipped areas backwards and forwards, then
// the failed blocks trimmed sector by sector from their edges and scraped within a budget of
// failing reads, then, when asked, retry passes over the bad sectors, a sector at a time, forwards
// and backwards in turn. A stopped run leaves image and map consistent; the next run with the same
// files goes on where it stopped (in the same retry pass and direction) and never reads a
// finished area again.
#include "platform/images/RescueMap.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

enum class ImagingPass { Metadata = 1, Forward, Backward, Sweep, Trim, Scrape, Retry, Done };

// Short English name of a pass ("metadata", "copying forwards", ...); a retry pass with its
// number and direction ("retry 2 of 3, backwards") when `retryPass` is given.
QString imagingPassName(ImagingPass pass, int retryPass = 0, int retries = 0);
// Whether retry pass n (1, 2, ...) goes forwards: the first does, then they take turns.
inline bool retryPassForwards(int n) { return n % 2 == 1; }

struct ImagingSettings {
    uint64_t block = 64 * 1024;           // read size of the copying passes
    uint64_t sector = 512;                // trimming and scraping go this fine
    uint64_t maxSkip = 16 * 1024 * 1024;  // furthest jump past a failing area
    int scrapeFailures = 256;             // failing reads scraping may spend in all
    // Retry passes over the bad sectors, counted over the image's whole life (a run on a map that
    // has had them does only the rest). None by default: every read of a dying disk may be its
    // last, each sector has already been tried twice, and a bad sector can keep the drive busy
    // for seconds. Read again before each retry pass, so a front end may change it while the run
    // goes on.
    int retries = 0;
    int saveEveryMs = 30000;              // the map is saved at least this often
};

// The most retry passes a front end lets the user ask for.
constexpr int kMostImagingRetries = 100;

struct ImagingStatus {
    ImagingPass pass = ImagingPass::Metadata;
    uint64_t size = 0;
    uint64_t rescued = 0;     // finished bytes
    uint64_t bad = 0;         // bytes tried that did not read (yet)
    uint64_t untried = 0;
    uint64_t position = 0;
    uint64_t reads = 0;       // reads of the source in this run
    uint64_t failedReads = 0;
    int retryPass = 0;         // the retry pass running (1, 2, ...), 0 in the other passes
    int retries = 0;           // retry passes asked for
    int retryPassesEnded = 0;  // retry passes the image has had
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
