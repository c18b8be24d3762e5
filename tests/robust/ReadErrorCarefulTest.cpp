// Reading a failing disk: bad areas cost a few dozen failing reads, every readable byte comes
// back exactly, the unreadable ones are reported with their disk offsets, and slow or hanging
// reads stay bounded in time.
#include "MemoryPlatform.h"
#include "TestSupport.h"

#include "disk/CarefulRead.h"
#include "session/RawReader.h"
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
    r.session.hDevice = platform.openDisk(0);
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    {
        CarefulReader reader = diskCarefulReader(r);
        got = readAll(reader, 4 * kMiB, kMiB);
        EXPECT_EQ(reader.unreadableBytes(), kMiB);
    }
    // Block-by-block retries would make 256 failing reads (over 10 s here).
    EXPECT_LE(platform.failedReads(), 36u);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(got.mid(int(2 * kMiB + 512)), image.mid(int(2 * kMiB + 512)));
}

// A disk in memory open in a Recovery, for the timed reads.
struct OpenDisk {
    explicit OpenDisk(uint64_t size) : image(patterned(size)), r(platform, ui)
    {
        ensureQtApp();
        platform.addDisk(image);
        r.session.hDevice = platform.openDisk(0);
    }
    MemoryPlatform platform;
    QByteArray image;
    RecordingUi ui;
    Recovery r;
};

TEST(ReadErrorCareful, AHangingReadIsGivenUpOnAndOtherReadsGoOn)
{
    OpenDisk disk(kMiB);
    disk.platform.failRange(0, 4096);
    disk.platform.setFailingReadDelay(700);
    Recovery &r = disk.r;
    QByteArray buffer(4096, 'x');
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(readDiskBytesTimed(r, 0, buffer.data(), size_t(buffer.size()), 100));
    EXPECT_LT(timer.elapsed(), 400);
    EXPECT_EQ(buffer, QByteArray(4096, '\0'));
    EXPECT_GT(disk.ui.processEventsCalls, 0);
    // The slow read goes on; readable bytes beside it are read meanwhile.
    EXPECT_TRUE(readDiskBytesTimed(r, 8192, buffer.data(), 512, 100));
    EXPECT_EQ(buffer.left(512), disk.image.mid(8192, 512));
    finishTimedReads(r);
    EXPECT_EQ(disk.platform.failedReads(), 1u);
}

// A read that never returns: the copy of the span goes on around it (every other byte read, only
// the hanging sector lost), the reader's end does not wait for it, and a stop ends a wait at once.
TEST(ReadErrorCareful, AReadThatNeverReturnsHoldsNeitherTheCopyNorAStop)
{
    const uint64_t size = 4 * kMiB;
    const UnreadableDiskRange hang{kMiB + 3 * 512, 512};
    OpenDisk disk(size);
    disk.platform.hangRange(hang.offset, hang.length);
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    std::vector<UnreadableDiskRange> unreadable;
    {
        // As a file copy reads: 1 MiB spans into one buffer, in place.
        CarefulReader reader = diskCarefulReader(disk.r);
        DiskReadBuffer buffer(kMiB);
        for (uint64_t at = 0; at < size; at += kMiB) {
            reader.read(at, buffer, kMiB);
            got.append(reinterpret_cast<const char *>(buffer.data()), int(kMiB));
        }
        unreadable = reader.unreadable();
    }
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(unreadable, std::vector<UnreadableDiskRange>{hang});
    EXPECT_EQ(got.left(int(hang.offset)), disk.image.left(int(hang.offset)));
    EXPECT_EQ(got.mid(int(hang.offset), 512), QByteArray(512, '\0'));
    EXPECT_EQ(got.mid(int(hang.offset + 512)), disk.image.mid(int(hang.offset + 512)));
    EXPECT_GT(disk.platform.hangingReads(), 0);

    disk.ui.cancelAnswer = true;
    QByteArray buffer(512, 'x');
    timer.restart();
    EXPECT_FALSE(readDiskBytesTimed(disk.r, hang.offset, buffer.data(), 512, 10000));
    EXPECT_LT(timer.elapsed(), 1000);
    disk.ui.cancelAnswer = false;
    disk.platform.releaseHangingReads();
    finishTimedReads(disk.r);
}

// Once every reader thread of a disk is stuck, the disk does not answer: reads fail at once
// instead of costing the time limit each; when the reads come back the disk reads again.
TEST(ReadErrorCareful, ADiskWhoseReadsAllHangFailsAtOnceUntilTheyReturn)
{
    OpenDisk disk(kMiB);
    disk.platform.hangRange(0, kMiB / 2);
    QByteArray buffer(512, 'x');
    // Hanging reads until no more get to the disk.
    int previous = -1;
    for (int i = 0; i < 64 && disk.platform.hangingReads() > previous; ++i) {
        previous = disk.platform.hangingReads();
        EXPECT_FALSE(readDiskBytesTimed(disk.r, uint64_t(i) * 512, buffer.data(), 512, 30));
    }
    EXPECT_LT(disk.platform.hangingReads(), 64);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(readDiskBytesTimed(disk.r, kMiB - 512, buffer.data(), 512, 1000));
    EXPECT_LT(timer.elapsed(), 1000);
    disk.platform.releaseHangingReads();
    finishTimedReads(disk.r);
    EXPECT_TRUE(readDiskBytesTimed(disk.r, kMiB - 512, buffer.data(), 512));
    EXPECT_EQ(buffer, disk.image.right(512));
}

// Closing the disk (a refresh, going back to the disk list) while a timed read still runs on its
// reader thread: the handle is closed at once when that read ends within the limit, and only once
// it has ended when it hangs on (never under it).
TEST(ReadErrorCareful, ClosingTheDiskWaitsForTheReadStillUsingIt)
{
    for (const bool hangs : {false, true}) {
        OpenDisk disk(kMiB);
        if (hangs) {
            disk.platform.hangRange(0, 4096);
        } else {
            disk.platform.failRange(0, 4096);
            disk.platform.setFailingReadDelay(200);
        }
        Recovery &r = disk.r;
        QByteArray buffer(4096, 'x');
        EXPECT_FALSE(readDiskBytesTimed(r, 0, buffer.data(), size_t(buffer.size()), 50));
        closeDevice(r);
        EXPECT_EQ(r.session.hDevice, kInvalidHandle);
        EXPECT_EQ(disk.platform.openHandles(), hangs ? 1 : 0) << hangs;
        disk.platform.releaseHangingReads();
        finishTimedReads(r);
        EXPECT_EQ(disk.platform.openHandles(), 0) << hangs;
    }
}
