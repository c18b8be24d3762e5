// The image libraries are not thread-safe: one image handle is read by one thread at a time,
// and a read stuck in the library makes later reads fail rather than wait on or race it.
#include "platform/images/LibraryImage.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// A library whose reads take a while and note how many run at once; a read at kStuckOffset
// stays in the library until `unstick` is set.
struct SlowLibrary {
    struct Handle {};
    struct Error {};
    static constexpr uint64_t kSize = 1 << 20;
    static constexpr int64_t kStuckOffset = 4096;
    static inline std::atomic<int> inside{0};
    static inline std::atomic<int> mostInside{0};
    static inline std::atomic<bool> unstick{false};

    static int initialize(Handle **h, Error **) { *h = new Handle; return 1; }
    static int free(Handle **h, Error **) { delete *h; *h = nullptr; return 1; }
    static bool open(Handle *, const char *, Error **, LibraryOpen &) { return true; }
    static int close(Handle *, Error **) { return 0; }
    static int mediaSize(Handle *, uint64_t *size, Error **) { *size = kSize; return 1; }
    static ssize_t read(Handle *, void *buffer, size_t length, int64_t offset, Error **)
    {
        const int now = ++inside;
        int most = mostInside;
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        if (offset == kStuckOffset)
            while (!unstick)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::memset(buffer, 0x5A, length);
        --inside;
        return ssize_t(length);
    }
    static int errorText(Error *, char *, size_t) { return 0; }
    static int freeError(Error **) { return 1; }
};

} // namespace

TEST(ReadErrorImageHandle, ReadsOfOneImageNeverOverlapAndAStuckReadFailsTheOthers)
{
    DiskOpen opened = LibraryImage<SlowLibrary>::open(QStringLiteral("unused"));
    ASSERT_TRUE(opened.source) << opened.error.toStdString();
    DiskSource &image = *opened.source;

    std::vector<std::thread> readers;
    std::atomic<int> failed{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&image, &failed, t] {
            char buffer[512];
            for (int i = 0; i < 50; ++i)
                if (!image.readAt(uint64_t(65536 + (t * 50 + i) * 512), buffer, sizeof buffer))
                    ++failed;
        });
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(SlowLibrary::mostInside, 1);
    EXPECT_EQ(failed, 0);

    // A read stuck in the library: the others fail within the wait for a stuck read, never
    // entering the library beside it; once it returns the image reads again.
    std::thread stuck([&image] {
        char buffer[512];
        image.readAt(SlowLibrary::kStuckOffset, buffer, sizeof buffer);
    });
    while (SlowLibrary::inside == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char buffer[512];
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(image.readAt(0, buffer, sizeof buffer));
    EXPECT_LT(timer.elapsed(), 3000);
    timer.restart();
    EXPECT_FALSE(image.readAt(0, buffer, sizeof buffer)); // known stuck: at once
    EXPECT_LT(timer.elapsed(), 100);
    EXPECT_EQ(SlowLibrary::mostInside, 1);
    SlowLibrary::unstick = true;
    stuck.join();
    EXPECT_TRUE(image.readAt(0, buffer, sizeof buffer));
}
