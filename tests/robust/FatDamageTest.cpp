// Damaged FAT and exFAT volumes: bytes of the boot region, FATs and first directories of the
// volumes of fat.img changed at random (seeded); every walk must end, in bounds, and the scan,
// size and copy over them too.
#include "FuzzEntries.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

TEST(FatDamage, RandomlyDamagedVolumesAreWalkedToTheEnd)
{
    if (!QFileInfo::exists(fixturePath(QStringLiteral("fat.img"))))
        GTEST_SKIP() << "fixture fat.img is not there";
    ensureQtApp();
    QFile f(fixturePath(QStringLiteral("fat.img")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const auto &[start, sectors] : {std::pair<qint64, qint64>{2048, 16400}, {20480, 32768}, {53248, 73728},
                                         {126976, 32768}}) {
        ASSERT_TRUE(f.seek(start * 512));
        QByteArray volume = f.read(sectors * 512);
        char *bytes = volume.data();
        std::mt19937 random{uint32_t(start)};
        for (int variant = 0; variant < 40; ++variant) {
            const uint32_t span = variant < 20 ? 4096 : 512 * 1024; // the boot region, then metadata too
            std::vector<std::pair<uint32_t, char>> kept; // changed in place, put back after
            for (int k = 0; k < 16; ++k) {
                const uint32_t at = random() % span;
                kept.emplace_back(at, bytes[at]);
                bytes[at] = char(random());
            }
            // The reader on every variant; the rows, size and copy on every eighth (they take longer).
            const auto *input = reinterpret_cast<const uint8_t *>(bytes);
            if (variant % 8 == 0)
                EXPECT_EQ(fuzzFatVolume(input, size_t(volume.size())), 0);
            else
                fuzzFatReader(input, size_t(volume.size()));
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                bytes[it->first] = it->second;
        }
    }
}
