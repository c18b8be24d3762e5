#include "imaging/DiskImager.h"

#include "imaging/ImageFile.h"
#include "imaging/MetadataExtents.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <vector>

QString imagingPassName(ImagingPass pass, int retryPass, int retries)
{
    switch (pass) {
    case ImagingPass::Metadata:
        return QStringLiteral("metadata");
    case ImagingPass::Forward:
        return QStringLiteral("copying forwards");
    case ImagingPass::Backward:
        return QStringLiteral("copying skipped areas backwards");
    case ImagingPass::Sweep:
        return QStringLiteral("copying what is left");
    case ImagingPass::Trim:
        return QStringLiteral("trimming");
    case ImagingPass::Scrape:
        return QStringLiteral("scraping");
    case ImagingPass::Retry:
        if (retryPass <= 0)
            return QStringLiteral("retrying bad sectors");
        return QStringLiteral("retry %1%2, %3")
            .arg(retryPass)
            .arg(retries >= retryPass ? QStringLiteral(" of %1").arg(retries) : QString())
            .arg(retryPassForwards(retryPass) ? QStringLiteral("forwards") : QStringLiteral("backwards"));
    case ImagingPass::Done:
        break;
    }
    return QStringLiteral("finished");
}

QString imagingFilesProblem(const QString &imagePath, const QString &mapPath)
{
    const bool image = QFileInfo::exists(imagePath);
    const bool map = QFileInfo::exists(mapPath);
    if (image && !map)
        return QStringLiteral("%1 already exists without its mapfile %2; it is not overwritten (give another file, "
                              "or the mapfile to go on with it)")
            .arg(imagePath, mapPath);
    if (!image && map)
        return QStringLiteral("the mapfile %1 exists but its image %2 does not").arg(mapPath, imagePath);
    if (image && QFileInfo(imagePath).isDir())
        return QStringLiteral("%1 is a folder").arg(imagePath);
    return {};
}

namespace {

uint64_t alignDown(uint64_t v, uint64_t unit) { return v - v % unit; }

// Map status and pass number of each pass, and back.
char statusOf(ImagingPass pass)
{
    switch (pass) {
    case ImagingPass::Trim:
        return rescue::kNotTrimmed;
    case ImagingPass::Scrape:
        return rescue::kNotScraped;
    case ImagingPass::Retry:
        return rescue::kBad;
    case ImagingPass::Done:
        return rescue::kFinished;
    default:
        return rescue::kNotTried;
    }
}

int passNumberOf(ImagingPass pass)
{
    return pass <= ImagingPass::Sweep ? int(pass) : 1;
}

ImagingPass passOfMap(const RescueMap &map)
{
    switch (map.currentStatus) {
    case rescue::kNotTried:
        return ImagingPass(std::clamp(map.currentPass, 1, int(ImagingPass::Sweep)));
    case rescue::kNotTrimmed:
        return ImagingPass::Trim;
    case rescue::kNotScraped:
        return ImagingPass::Scrape;
    case rescue::kBad:
        return ImagingPass::Retry;
    default:
        return ImagingPass::Done;
    }
}

class Imager final : public MetadataRescue {
public:
    Imager(const ImagingJob &job, RescueMap &map, ImageFile &image) : job_(job), map_(map), image_(image)
    {
        clock_.start();
        saveClock_.start();
        sector_ = std::max<uint64_t>(job.settings.sector, 1);
        block_ = std::max(alignDown(job.settings.block, sector_), sector_);
    }

    void run()
    {
        ImagingPass start = passOfMap(map_);
        if (start == ImagingPass::Done && retryDue()) {
            // A finished image given more retry passes than it has had.
            start = ImagingPass::Retry;
            enter(start);
        }
        for (int p = int(start); p < int(ImagingPass::Done) && !stop_; ++p) {
            const auto pass = ImagingPass(p);
            if (pass != start)
                enter(pass);
            pass_ = pass;
            runPass(pass);
        }
        if (!stop_)
            enter(ImagingPass::Done);
    }

    bool finish()
    {
        return image_.extendTo(job_.size) && save();
    }

    ImagingStatus status() const
    {
        ImagingStatus s;
        s.pass = pass_;
        s.size = job_.size;
        s.rescued = map_.bytesWith(rescue::kFinished);
        s.untried = map_.bytesWith(rescue::kNotTried);
        s.bad = s.size - s.rescued - s.untried;
        s.position = map_.currentPos;
        s.reads = reads_;
        s.failedReads = failedReads_;
        s.retryPass = pass_ == ImagingPass::Retry ? map_.currentPass : 0;
        s.retries = job_.settings.retries;
        s.retryPassesEnded = map_.retryPasses;
        const double seconds = double(clock_.elapsed()) / 1000.0;
        if (seconds > 0.2)
            s.bytesPerSecond = double(rescuedNow_) / seconds;
        if (s.bytesPerSecond > 0)
            s.secondsLeft = int64_t(double(s.untried) / s.bytesPerSecond);
        return s;
    }

    bool stopped() const override { return stop_; }
    uint64_t size() const override { return job_.size; }
    QString error;

    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        if (stop_ || offset >= job_.size || length > job_.size - offset)
            return false;
        rescue(offset, length);
        return map_.all(offset, length, rescue::kFinished) && image_.read(offset, buffer, length);
    }

    void rescue(uint64_t offset, uint64_t length) override
    {
        const uint64_t end = std::min(job_.size, offset + length);
        uint64_t pos = alignDown(offset, sector_);
        while (pos < end && !stop_) {
            const MapBlock b = map_.nextWith(rescue::kNotTried, pos);
            if (b.size == 0 || b.pos >= end)
                return;
            const uint64_t to = std::min({end, b.pos + b.size, alignDown(b.pos, block_) + block_});
            readInto(b.pos, to - b.pos, rescue::kNotTrimmed);
            pos = to;
            step();
        }
    }

private:
    void enter(ImagingPass pass)
    {
        map_.currentStatus = statusOf(pass);
        map_.currentPass = pass == ImagingPass::Retry ? map_.retryPasses + 1 : passNumberOf(pass);
        const bool backwards = pass == ImagingPass::Backward ||
                               (pass == ImagingPass::Retry && !retryPassForwards(map_.currentPass));
        map_.currentPos = backwards ? job_.size : 0;
        pass_ = pass;
    }

    // Whether a retry pass is still wanted: fewer have run than asked, and bad sectors are left.
    bool retryDue() const
    {
        return map_.retryPasses < job_.settings.retries && map_.bytesWith(rescue::kBad) > 0;
    }

    void runPass(ImagingPass pass)
    {
        switch (pass) {
        case ImagingPass::Metadata:
            rescueMetadata(*this, job_.wholeDisk);
            break;
        case ImagingPass::Forward:
            forward(rescue::kNotTried, block_, rescue::kNotTrimmed, true);
            break;
        case ImagingPass::Backward:
            backward(rescue::kNotTried, block_, rescue::kNotTrimmed, true);
            break;
        case ImagingPass::Sweep:
            forward(rescue::kNotTried, block_, rescue::kNotTrimmed, false);
            break;
        case ImagingPass::Trim:
            trim();
            break;
        case ImagingPass::Scrape:
            scrape();
            break;
        case ImagingPass::Retry:
            retry();
            break;
        case ImagingPass::Done:
            break;
        }
    }

    // Reads [pos, pos + length) of the source into the image; marks it finished, else `failed`.
    bool readInto(uint64_t pos, uint64_t length, char failed)
    {
        buffer_.resize(size_t(length));
        ++reads_;
        if (!job_.read(pos, buffer_.data(), size_t(length))) {
            ++failedReads_;
            map_.set(pos, length, failed);
            return false;
        }
        if (!image_.write(pos, buffer_.data(), size_t(length))) {
            error = QStringLiteral("the image could not be written at byte %1 (is its disk full?)").arg(pos);
            stop_ = true;
            return false;
        }
        map_.set(pos, length, rescue::kFinished);
        rescuedNow_ += length;
        return true;
    }

    // After each read: the map is saved when due, the caller is told, and may stop the run.
    void step()
    {
        if (saveClock_.elapsed() >= job_.settings.saveEveryMs) {
            save();
            saveClock_.restart();
        }
        if (job_.progress && !job_.progress(status()))
            stop_ = true;
    }

    bool save()
    {
        QString why;
        if (!image_.sync()) {
            error = QStringLiteral("the image could not be written to its disk");
            return false;
        }
        if (!saveRescueMap(job_.mapPath, map_, why)) {
            error = QStringLiteral("the mapfile could not be written: ") + why;
            return false;
        }
        return true;
    }

    // How far to jump after a failing read: as far as the failing stretch around it already
    // reaches (so the jump doubles while the disk keeps failing), within the settings' bounds.
    uint64_t skipAfter(uint64_t from, bool forwards) const
    {
        uint64_t reach = 0;
        if (forwards) {
            uint64_t at = from;
            while (at > 0 && map_.statusAt(at - 1) != rescue::kFinished)
                at = map_.blockAt(at - 1).pos;
            reach = from - at;
        } else {
            uint64_t at = from;
            while (at < job_.size && map_.statusAt(at) != rescue::kFinished) {
                const MapBlock b = map_.blockAt(at);
                at = b.pos + b.size;
            }
            reach = at - from;
        }
        return alignDown(std::clamp(reach, block_, std::max(block_, job_.settings.maxSkip)), sector_);
    }

    // Areas of `status` in disk order from where the pass stands, `unit` at a time; what fails
    // becomes `failed`, and with `skipping` a failing read jumps ahead.
    void forward(char status, uint64_t unit, char failed, bool skipping)
    {
        uint64_t pos = map_.currentPos;
        while (!stop_) {
            const MapBlock b = map_.nextWith(status, pos);
            if (b.size == 0)
                break;
            const uint64_t end = std::min(b.pos + b.size, alignDown(b.pos, unit) + unit);
            const bool ok = readInto(b.pos, end - b.pos, failed);
            pos = ok || !skipping ? end : end + skipAfter(end, true);
            map_.currentPos = pos;
            step();
        }
    }

    // The same from where the pass stands back to the start of the disk; with `skipping` a
    // failing read jumps back.
    void backward(char status, uint64_t unit, char failed, bool skipping)
    {
        uint64_t pos = map_.currentPos;
        while (!stop_) {
            const MapBlock b = map_.previousWith(status, pos);
            if (b.size == 0)
                break;
            const uint64_t end = b.pos + b.size;
            const uint64_t begin = std::max(b.pos, alignDown(end - 1, unit));
            const bool ok = readInto(begin, end - begin, failed);
            const uint64_t skip = ok || !skipping ? 0 : skipAfter(begin, false);
            pos = begin > skip ? begin - skip : 0;
            map_.currentPos = pos;
            step();
            if (pos == 0)
                break;
        }
    }

    // Each failed area is read a sector at a time from its good edges inwards, up to the first
    // failing sector on each side; what lies between is left for scraping.
    void trim()
    {
        const auto badNeighbour = [this](uint64_t at) {
            const char s = map_.statusAt(at);
            return s == rescue::kBad || s == rescue::kNotScraped;
        };
        uint64_t pos = map_.currentPos;
        while (!stop_) {
            const MapBlock found = map_.nextWith(rescue::kNotTrimmed, pos);
            if (found.size == 0)
                break;
            const MapBlock area = map_.blockAt(found.pos);
            const uint64_t begin = area.pos, end = area.pos + area.size;
            if (begin == 0 || !badNeighbour(begin - 1)) {
                readInto(begin, std::min(end, alignDown(begin, sector_) + sector_) - begin, rescue::kBad);
            } else if (end == job_.size || !badNeighbour(end)) {
                const uint64_t from = std::max(begin, alignDown(end - 1, sector_));
                readInto(from, end - from, rescue::kBad);
            } else {
                map_.set(begin, end - begin, rescue::kNotScraped);
                continue;
            }
            pos = begin;
            map_.currentPos = pos;
            step();
        }
    }

    // What trimming left is read a sector at a time while the budget of failing reads lasts; the
    // smallest area first (a gap between bad sectors is likelier to read than the inside of a
    // large bad area, which would spend the budget on its own).
    void scrape()
    {
        while (!stop_ && map_.scrapeFailures < job_.settings.scrapeFailures) {
            MapBlock b;
            for (const MapBlock &c : map_.blocks())
                if (c.status == rescue::kNotScraped && (b.size == 0 || c.size < b.size))
                    b = c;
            if (b.size == 0)
                break;
            const uint64_t end = std::min(b.pos + b.size, alignDown(b.pos, sector_) + sector_);
            if (!readInto(b.pos, end - b.pos, rescue::kBad))
                ++map_.scrapeFailures;
            map_.currentPos = end;
            step();
        }
    }

    // Retry passes over the bad sectors, each reading every bad sector once, a sector at a time,
    // in the direction of its number; the pass a stopped run was in goes on from where it stood.
    void retry()
    {
        while (!stop_ && map_.currentPass <= job_.settings.retries && map_.bytesWith(rescue::kBad) > 0) {
            if (retryPassForwards(map_.currentPass))
                forward(rescue::kBad, sector_, rescue::kBad, false);
            else
                backward(rescue::kBad, sector_, rescue::kBad, false);
            if (stop_)
                return;
            map_.retryPasses = map_.currentPass;
            enter(ImagingPass::Retry);
        }
    }

    const ImagingJob &job_;
    RescueMap &map_;
    ImageFile &image_;
    uint64_t sector_ = 512, block_ = 65536;
    ImagingPass pass_ = ImagingPass::Metadata;
    bool stop_ = false;
    uint64_t reads_ = 0, failedReads_ = 0, rescuedNow_ = 0;
    std::vector<uint8_t> buffer_;
    QElapsedTimer clock_, saveClock_;
};

} // namespace

ImagingResult runImaging(const ImagingJob &job)
{
    ImagingResult result;
    if (job.size == 0) {
        result.error = QStringLiteral("the source's size is not known");
        return result;
    }
    if (const QString problem = imagingFilesProblem(job.imagePath, job.mapPath); !problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    RescueMap map(job.size);
    result.resumed = QFileInfo::exists(job.mapPath);
    if (result.resumed && !loadRescueMap(job.mapPath, job.size, map, result.error)) {
        result.error = QStringLiteral("the mapfile %1 does not fit this source: %2").arg(job.mapPath, result.error);
        return result;
    }
    ImageFile image;
    if (!image.open(job.imagePath, result.resumed, result.error)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(job.imagePath, result.error);
        return result;
    }
    Imager imager(job, map, image);
    if (!result.resumed && !saveRescueMap(job.mapPath, map, result.error)) {
        result.error = QStringLiteral("cannot write the mapfile %1: %2").arg(job.mapPath, result.error);
        return result;
    }
    imager.run();
    if (job.finishReads)
        job.finishReads();
    const bool saved = imager.finish();
    result.status = imager.status();
    if (!imager.error.isEmpty() || !saved) {
        result.error = imager.error;
        return result;
    }
    result.outcome = imager.stopped() ? ImagingResult::Outcome::Stopped : ImagingResult::Outcome::Finished;
    if (result.outcome == ImagingResult::Outcome::Finished)
        result.status.pass = ImagingPass::Done;
    return result;
}
