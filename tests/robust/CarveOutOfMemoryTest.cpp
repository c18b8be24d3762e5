// Memory running out in the middle of a carve: the program says so and goes on; nothing of the
// half-done carve is listed as if it were the result.
#include "CarveBytes.h"
#include "MemoryPlatform.h"
#include "RobustSupport.h"

#include "carve/CarveScan.h"
#include "session/DiskList.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Reads from `failFrom` on throw std::bad_alloc while armed, as an allocation on the read path would.
class AllocFailingPlatform : public MemoryPlatform {
public:
    bool readAt(int handle, uint64_t offset, void *buffer, size_t length) override
    {
        if (armed && offset + length > failFrom)
            throw std::bad_alloc();
        return MemoryPlatform::readAt(handle, offset, buffer, length);
    }
    bool armed = false;
    uint64_t failFrom = 0;
};

} // namespace

TEST(CarveOutOfMemory, SaysSoKeepsNoHalfResultAndTheNextCarveRuns)
{
    ensureQtApp();
    AllocFailingPlatform platform;
    RecordingUi ui;
    Recovery r(platform, ui);
    QByteArray disk(512 * 4, '\0');
    disk.replace(512, tinyGif().size(), tinyGif());
    platform.addDisk(disk, uint64_t(24) << 20); // three carve blocks; the GIF in the first
    refreshDiskList(r);
    ASSERT_GE(r.session.listLines.size(), 1);

    platform.failFrom = uint64_t(8) << 20;
    platform.armed = true;
    ASSERT_NO_THROW(carveListRow(r, 0));
    const QString message = QStringLiteral("内存不足，按文件类型恢复未能完成");
    ASSERT_FALSE(ui.statusTexts.isEmpty());
    EXPECT_EQ(ui.statusTexts.last(), message);
    ASSERT_EQ(ui.notices.size(), 1);
    EXPECT_TRUE(ui.notices[0].endsWith(message)) << ui.notices[0].toStdString();
    EXPECT_EQ(treeRowCount(r), 0) << "the GIF found before memory ran out is listed as a result";
    EXPECT_EQ(ui.events.count(QStringLiteral("showScanProgress")), ui.events.count(QStringLiteral("closeScanProgress")));
    EXPECT_EQ(r.idle, 1);

    platform.armed = false;
    carveListRow(r, 0);
    EXPECT_TRUE(ui.statusTexts.last().startsWith(QStringLiteral("按文件类型找到 1 个文件"))) << ui.statusTexts.last().toStdString();
    EXPECT_EQ(ui.notices.size(), 1);
}
