#include "lost/LostSearchProgress.h"

#include "session/RawReader.h"
#include "state/Recovery.h"

#include <algorithm>

namespace lost_search {
namespace {
SearchMeter *runningMeter = nullptr;
constexpr qint64 kShowEveryMs = 250;
constexpr qint64 kEstimateAfterMs = 1000;
const char *const kPhaseNames[] = {"free space", "backward from the end", "stride probes", "neighbourhoods",
                                   "boundaries"};
} // namespace

SearchMeter::SearchMeter(Recovery &r)
    : r_(r), outer_(runningMeter), firstCount_(diskReadCount()), phaseReads_(std::size(kPhaseNames), 0)
{
    runningMeter = this;
    clock_.start();
    r_.ui.overall(0, -1);
}

SearchMeter::~SearchMeter() { runningMeter = outer_; }

SearchMeter *SearchMeter::running() { return runningMeter; }

void SearchMeter::plan(uint64_t reads) { planned_ += reads; }

void SearchMeter::enter(Phase phase)
{
    const uint64_t made = readsMade();
    phaseReads_[size_t(phase_)] += made - phaseStart_;
    phase_ = phase;
    phaseStart_ = made;
}

uint64_t SearchMeter::readsMade() const { return diskReadCount() - firstCount_; }

int SearchMeter::permille() const
{
    const uint64_t made = readsMade();
    // The plan is an estimate: a search that finds more volumes reads more than planned.
    const uint64_t planned = std::max(planned_, made + 1);
    return std::max(shownPermille_, int(std::min<uint64_t>(999, made * 1000 / planned)));
}

bool SearchMeter::pause()
{
    const qint64 now = clock_.elapsed();
    if (lastShownMs_ < 0 || now - lastShownMs_ >= kShowEveryMs) {
        lastShownMs_ = now;
        show();
    }
    stopped_ = stopped_ || r_.ui.cancelled();
    return stopped_;
}

void SearchMeter::show()
{
    const uint64_t made = readsMade();
    const uint64_t planned = std::max(planned_, made + 1);
    const qint64 elapsed = clock_.elapsed();
    int64_t secondsLeft = -1;
    if (made > 0 && elapsed >= kEstimateAfterMs)
        secondsLeft = int64_t(double(elapsed) / 1000.0 * double(planned - made) / double(made) + 0.5);
    shownPermille_ = permille();
    r_.ui.overall(shownPermille_, secondsLeft);
}

QString SearchMeter::readsText() const
{
    std::vector<uint64_t> reads = phaseReads_;
    reads[size_t(phase_)] += readsMade() - phaseStart_;
    QString text = QStringLiteral("%1 reads:").arg(readsMade());
    for (size_t i = 0; i < reads.size(); ++i)
        text += QStringLiteral(" %1 %2%3").arg(QLatin1String(kPhaseNames[i])).arg(reads[i]).arg(i + 1 < reads.size() ? "," : "");
    return text;
}

bool searchStopped(Recovery &r)
{
    if (SearchMeter *meter = SearchMeter::running())
        return meter->pause();
    return r.ui.cancelled();
}

void planReads(uint64_t reads)
{
    if (SearchMeter *meter = SearchMeter::running())
        meter->plan(reads);
}

void enterPhase(Phase phase)
{
    if (SearchMeter *meter = SearchMeter::running())
        meter->enter(phase);
}

} // namespace lost_search
