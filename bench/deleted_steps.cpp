// The deleted-file scan's steps on one NTFS volume of a disk image (warm cache), timed apart:
// step one reads and decodes every $MFT record, step two places the deleted ones as rows.
// Best of RUNS runs for each thread count (wall time, and the CPU time of all threads in that run);
// the records the volume's $MFT holds.
//   deleted_steps IMAGE PARTITION_START_SECTOR [RUNS [THREADS...]]     (default: 3 runs, 1 and 2 threads;
//                                                                      0 threads: as velmo chooses)
#include "FuzzSupport.h"
#include "deleted/DeletedScan.h"
#include "session/RawReader.h"
#include "platform/linux/LinuxPlatform.h"
#include "scan/MftRuns.h"
#include "state/Recovery.h"
#include "tree/TreeModel.h"
#include "util/ByteView.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The wall clock and the process's CPU time (every thread) at one moment.
struct Moment {
    Clock::time_point wall;
    double cpu = 0;
    static Moment now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return {Clock::now(), double(t.tv_sec) + double(t.tv_nsec) / 1e9};
    }
};

// Notes when each step begins.
class StepClock : public SilentUi {
public:
    Moment stepOne, stepTwo, done;

    void setStatusText(const QString &text) override
    {
        if (text.endsWith(QStringLiteral("第一步")))
            stepOne = Moment::now();
        else if (text == QStringLiteral("加入到目录树中"))
            stepTwo = Moment::now();
        else if (text == QStringLiteral("检测删除文件结束"))
            done = Moment::now();
    }
};

double seconds(const Moment &a, const Moment &b) { return std::chrono::duration<double>(b.wall - a.wall).count(); }

struct StepTimes {
    double one = 1e30, oneCpu = 0, two = 1e30;
    int records = 0;
};

// One scan of the volume at `start`; false when it is not an NTFS volume whose $MFT decodes.
bool scanOnce(const QString &image, uint64_t start, int threads, StepTimes &best)
{
    LinuxPlatform platform({image});
    StepClock clock;
    Recovery r(platform, clock);
    if (!openDevice(r, 0))
        return false;
    uint8_t boot[512];
    ReadDisk512(r, start * 512, boot);
    const ByteView b(boot, sizeof boot);
    if (!b.equals(3, "NTFS", 4))
        return false;
    const int spc = b.u8(13);
    DecodeDataRuns(r, start, start + uint64_t(spc) * b.u64(48), spc);
    if (r.mftRuns.isEmpty())
        return false;
    resetTree(r);
    scanDeletedFiles(r, start, r.mftRuns.first().startSector, spc, threads);
    if (seconds(clock.stepOne, clock.stepTwo) < best.one) {
        best.one = seconds(clock.stepOne, clock.stepTwo);
        best.oneCpu = clock.stepTwo.cpu - clock.stepOne.cpu;
    }
    best.two = std::min(best.two, seconds(clock.stepTwo, clock.done));
    best.records = r.mftRecords.size();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: deleted_steps IMAGE PARTITION_START_SECTOR [RUNS [THREADS...]]\n");
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    const uint64_t start = std::strtoull(argv[2], nullptr, 10);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<int> threadCounts;
    for (int i = 4; i < argc; ++i)
        threadCounts.push_back(std::max(0, std::atoi(argv[i])));
    if (threadCounts.empty())
        threadCounts = {1, 2};
    for (int threads : threadCounts) {
        StepTimes best;
        for (int run = 0; run < runs; ++run)
            if (!scanOnce(image, start, threads, best)) {
                std::fprintf(stderr, "deleted_steps: no NTFS volume with a readable $MFT at sector %llu\n",
                             static_cast<unsigned long long>(start));
                return 1;
            }
        std::printf("threads %d: %d records; step one %.3f s (%.2fM records/s, CPU %.3f s), step two %.3f s\n",
                    threads, best.records, best.one, best.records / best.one / 1e6, best.oneCpu, best.two);
    }
    return 0;
}
