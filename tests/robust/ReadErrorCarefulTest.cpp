// Reading a failing disk: bad areas cost a few dozen failing reads, every readable byte comes
// back exactly, the unreadable ones are reported with their disk offsets, and slow or hanging
// reads stay bounded in time.
#include "MemoryPlatform.h"
#include "TestSupport.h"

#include "disk/CarefulRead.h"
#include "disk/RawReader.h"
#include "state/Recovery.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMiB = 1 << 20;

QByteArray patterned(uint64_t size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 512) & 0xFF);
    return bytes;
}

struct Disk {
    explicit Disk(uint64_t size) : image(patterned(size))
    {
        platform.addDisk(image);
        handle = platform.openDisk(0);
    }
    CarefulReader::ReadFn reader()
    {
        return [this](uint64_t offset, void *buffer, size_t length) {
            return platform.readAt(handle, offset, buffer, length);
        };
    }
    MemoryPlatform platform;
    QByteArray image;
    int handle;
};

// Reads [0, length) in `chunk`-sized spans, as a file copy does.
QByteArray readAll(CarefulReader &reader, uint64_t length, uint64_t chunk)
{
    QByteArray out(int(length), Qt::Uninitialized);
    for (uint64_t at = 0; at < length; at += chunk)
        reader.read(at, out.data() + at, size_t(std::min(chunk, length - at)));
    return out;
}

bool inside(uint64_t at, const std::vector<UnreadableDiskRange> &ranges)
{
    for (const UnreadableDiskRange &u : ranges)
        if (at >= u.offset && at < u.offset + u.length)
            return true;
    return false;
}

} // namespace

TEST(ReadErrorCareful, BadAreasCostFewFailingReadsAndEveryOtherByteIsExact)
{
    const struct {
        const char *name;
        std::vector<UnreadableDiskRange> bad;
        int maxFailingReads;
    } cases[] = {
        {"healthy", {}, 0},
        {"one sector", {{3 * kMiB + 7 * 512, 512}}, 6},
        {"1 MiB not aligned to the reads", {{kMiB + 3 * 512, kMiB}}, 36},
        {"at the very start", {{0, 40 * 1024}}, 12},
        {"up to the very end", {{6 * kMiB, 2 * kMiB}}, 40},
        {"4 MiB across four spans", {{kMiB + 512, 4 * kMiB}}, 48},
        {"two small areas", {{kMiB + 4096, 4096}, {5 * kMiB, 1024}}, 16},
    };
    const uint64_t size = 8 * kMiB;
    for (const auto &c : cases) {
        Disk disk(size);
        for (const UnreadableDiskRange &b : c.bad)
            disk.platform.failRange(b.offset, b.length);
        CarefulReader reader(disk.reader());
        const QByteArray got = readAll(reader, size, kMiB);

        // What is reported unreadable is exactly the bad areas here: they are far apart.
        EXPECT_EQ(reader.unreadable(), c.bad) << c.name;
        uint64_t badBytes = 0;
        for (const UnreadableDiskRange &b : c.bad)
            badBytes += b.length;
        EXPECT_EQ(reader.unreadableBytes(), badBytes) << c.name;
        EXPECT_LE(reader.failedReads(), c.maxFailingReads) << c.name;
        for (uint64_t at = 0; at < size; at += 512) {
            const QByteArray want = inside(at, c.bad) ? QByteArray(512, '\0') : disk.image.mid(int(at), 512);
            if (got.mid(int(at), 512) != want) {
                ADD_FAILURE() << c.name << ": sector at byte " << at;
                break;
            }
        }
    }
}

// Bad sectors scattered through an area: nothing readable is lost while the budget lasts, and
// whatever is reported covers every bad byte.
TEST(ReadErrorCareful, ScatteredBadSectorsAreAllCoveredAndBounded)
{
    const uint64_t size = 4 * kMiB;
    Disk disk(size);
    std::vector<uint64_t> bad;
    for (uint64_t at = kMiB; at < 2 * kMiB; at += 37 * 1024)
        bad.push_back(at - at % 512);
    for (uint64_t at : bad)
        disk.platform.failRange(at, 512);
    CarefulReader reader(disk.reader());
    const QByteArray got = readAll(reader, size, kMiB);
    for (uint64_t at : bad)
        EXPECT_TRUE(inside(at, reader.unreadable())) << at;
    EXPECT_LE(reader.failedReads(), 80);
    for (uint64_t at = 0; at < size; at += 512) {
        if (!inside(at, reader.unreadable())) {
            ASSERT_EQ(got.mid(int(at), 512), disk.image.mid(int(at), 512)) << at;
        }
    }
    EXPECT_EQ(got.left(int(kMiB)), disk.image.left(int(kMiB)));
    EXPECT_EQ(got.mid(int(2 * kMiB)), disk.image.mid(int(2 * kMiB)));
}

TEST(ReadErrorCareful, SlowFailingReadsStayBoundedInTime)
{
    ensureQtApp();
    MemoryPlatform platform;
    const QByteArray image = patterned(4 * kMiB);
    platform.addDisk(image);
    platform.failRange(kMiB + 512, kMiB);
    platform.setFailingReadDelay(40);
    RecordingUi ui;
    Recovery r(platform, ui);
    r.hDevice = platform.openDisk(0);
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    {
        CarefulReader reader(r);
        got = readAll(reader, 4 * kMiB, kMiB);
        EXPECT_EQ(reader.unreadableBytes(), kMiB);
    }
    // Block-by-block retries would make 256 failing reads (over 10 s here).
    EXPECT_LE(platform.failedReads(), 36u);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(got.mid(int(2 * kMiB + 512)), image.mid(int(2 * kMiB + 512)));
}

TEST(ReadErrorCareful, AHangingReadIsGivenUpOnAndTheWindowKeepsRunning)
{
    ensureQtApp();
    MemoryPlatform platform;
    platform.addDisk(patterned(kMiB));
    platform.failRange(0, 4096);
    platform.setFailingReadDelay(700);
    RecordingUi ui;
    Recovery r(platform, ui);
    r.hDevice = platform.openDisk(0);
    QByteArray buffer(4096, 'x');
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(readDiskBytesTimed(r, 0, buffer.data(), size_t(buffer.size()), 100));
    EXPECT_LT(timer.elapsed(), 400);
    EXPECT_EQ(buffer, QByteArray(4096, '\0'));
    EXPECT_GT(ui.processEventsCalls, 0);
    // The disk is still busy with it: the next read waits its own limit, then gives up too.
    EXPECT_FALSE(readDiskBytesTimed(r, 8192, buffer.data(), 512, 100));
    finishTimedReads(r);
    EXPECT_TRUE(readDiskBytesTimed(r, 8192, buffer.data(), 512, 100));
    EXPECT_EQ(platform.failedReads(), 1u);
}

// Closing the disk (a refresh, going back to the disk list) while a timed read still runs on its
// helper thread: the handle is closed once that read ends, and left open when it hangs on.
TEST(ReadErrorCareful, ClosingTheDiskWaitsForTheReadStillUsingIt)
{
    ensureQtApp();
    for (const int delayMs : {200, 2500}) {
        MemoryPlatform platform;
        platform.addDisk(patterned(kMiB));
        platform.failRange(0, 4096);
        platform.setFailingReadDelay(delayMs);
        RecordingUi ui;
        Recovery r(platform, ui);
        r.hDevice = platform.openDisk(0);
        QByteArray buffer(4096, 'x');
        EXPECT_FALSE(readDiskBytesTimed(r, 0, buffer.data(), size_t(buffer.size()), 50));
        closeDevice(r);
        EXPECT_EQ(r.hDevice, kInvalidHandle);
        EXPECT_EQ(platform.openHandles(), delayMs < kReadTimeLimitMs ? 0 : 1) << delayMs;
        finishTimedReads(r);
    }
}
