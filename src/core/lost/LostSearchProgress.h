#pragma once
// Progress of the whole lost-partition search across its passes and steps, counted in disk
// reads: the reads planned and made, the share done with the time left, and the user's stop.
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <vector>

struct Recovery;

namespace lost_search {

// The search's parts, for the count of reads each one made.
enum class Phase { FreeSpace, BackwardFromEnd, StrideProbes, Neighbourhoods, Boundaries };

// One search at a time: while a meter lives, the passes report to it.
class SearchMeter {
public:
    explicit SearchMeter(Recovery &r);
    ~SearchMeter();
    SearchMeter(const SearchMeter &) = delete;
    SearchMeter &operator=(const SearchMeter &) = delete;

    // The running search's meter, null when none runs (a pass run on its own).
    static SearchMeter *running();

    // Adds reads the search expects to make.
    void plan(uint64_t reads);
    // Reads made from here on count for `phase`.
    void enter(Phase phase);
    // At a pause of a loop: shows the share done and the time left; true once the user stopped.
    bool pause();
    bool stopped() const { return stopped_; }

    uint64_t readsMade() const;
    // The share done in thousandths (999 at most until finished()).
    int permille() const;
    // The reads of each phase: "free space 12, ..." and their total.
    QString readsText() const;

private:
    void show();

    Recovery &r_;
    SearchMeter *outer_;
    uint64_t firstCount_;
    uint64_t planned_ = 0;
    Phase phase_ = Phase::FreeSpace;
    uint64_t phaseStart_ = 0;
    std::vector<uint64_t> phaseReads_;
    QElapsedTimer clock_;
    qint64 lastShownMs_ = -1;
    int shownPermille_ = 0; // the bar never goes back when the plan grows
    bool stopped_ = false;
};

// At a pause of a loop (where events run): the running search's progress, and whether the user
// stopped the search (also without a meter).
bool searchStopped(Recovery &r);
// Adds to the plan of the running search, if any.
void planReads(uint64_t reads);
// Reads made from here on count for `phase` (when a search runs).
void enterPhase(Phase phase);

} // namespace lost_search
