// Disk-image formats made from mbr.img (E01, VHD, VHDX, VMDK, QCOW2): the same list, trees and
// copied bytes as the raw image; damaged images fail with their reason.
#include "CliRunner.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

// Each image is converted from mbr.img and must read back exactly like it.
const char *const kFormats[] = {"mbr-e01.img", "mbr-vhd.img", "mbr-vhdx.img", "mbr-vmdk.img", "mbr-qcow2.img"};
// The name of volume row 0 in the scan tree. Picked copy paths are prefixed with it.
const QString kVolume = QStringLiteral("资料盘 40.00M");

// Returns true only if all five converted images and mbr.img exist. Each test skips otherwise.
bool fixturesThere()
{
    for (const char *name : kFormats)
        if (!QFileInfo::exists(fixturePath(QLatin1String(name))))
            return false;
    return QFileInfo::exists(fixturePath(QStringLiteral("mbr.img")));
}

// The two prepends run in reverse order, so the list becomes "--disk", path, then the caller's
// arguments. args is a copy, so the caller's list is not changed.
CliResult onDisk(const QString &image, QStringList args)
{
    args.prepend(fixturePath(image));
    args.prepend(QStringLiteral("--disk"));
    return runVelmoCli(args);
}

// Relative path -> sha256 of every file below `dir`.
std::map<QString, QString> filesBelow(const QString &dir)
{
    std::map<QString, QString> files;
    // QDir::Hidden makes dot files count as well. Keys are relative to dir, so two different
    // destinations compare equal when their contents match.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = sha256OfFile(path);
    }
    return files;
}

// What a user sees of a disk: the list, both NTFS trees in full, and the copied files.
struct DiskView {
    QString list, tree0, tree1;
    // std::map keeps the keys sorted, so == compares contents regardless of the order the iterator
    // found the files.
    std::map<QString, QString> copied;
    QString copySummary;
};

DiskView viewOf(const QString &image)
{
    // Uses EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // that return void.
    DiskView v;
    const CliResult list = onDisk(image, {QStringLiteral("list")});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    v.list = list.out;
    const CliResult tree0 = onDisk(image, {QStringLiteral("scan"), QStringLiteral("0"), QStringLiteral("--all")});
    EXPECT_EQ(tree0.status, 0) << tree0.err.toStdString();
    v.tree0 = tree0.out;
    const CliResult tree1 = onDisk(image, {QStringLiteral("scan"), QStringLiteral("1"), QStringLiteral("--all")});
    EXPECT_EQ(tree1.status, 0) << tree1.err.toStdString();
    v.tree1 = tree1.out;
    QTemporaryDir dest;
    // Copies three folders of volume 0. This exercises reads across much of each image, not just
    // the metadata that list and scan touch.
    const CliResult copy = onDisk(image, {QStringLiteral("copy"), QStringLiteral("0"), QStringLiteral("--pick"),
                                          kVolume + QStringLiteral("/文档"), kVolume + QStringLiteral("/data"),
                                          kVolume + QStringLiteral("/bulk"), QStringLiteral("--to"), dest.path()});
    EXPECT_EQ(copy.status, 0) << copy.err.toStdString();
    // The trimmed stdout's last line is the copy summary. Comparing only it avoids any per-file
    // lines.
    v.copySummary = copy.out.trimmed().section(QLatin1Char('\n'), -1);
    // Taken before return, because dest's QTemporaryDir deletes the folder when it goes out of
    // scope.
    v.copied = filesBelow(dest.path());
    return v;
}

} // namespace

TEST(CliImages, EveryFormatListsScansAndCopiesLikeTheRawImage)
{
    if (!fixturesThere())
        GTEST_SKIP() << "image fixtures not unpacked";
    // The raw image's view is the reference. The sanity checks below stop an empty reference from
    // making every comparison pass.
    const DiskView raw = viewOf(QStringLiteral("mbr.img"));
    ASSERT_TRUE(raw.list.contains(QStringLiteral("资料盘 40.00MB")));
    ASSERT_GT(raw.tree0.count(QLatin1Char('\n')), 300);
    ASSERT_GT(raw.copied.size(), 300u);
    for (const char *name : kFormats) {
        SCOPED_TRACE(name);
        const DiskView image = viewOf(QLatin1String(name));
        EXPECT_EQ(image.list, raw.list);
        EXPECT_EQ(image.tree0, raw.tree0);
        EXPECT_EQ(image.tree1, raw.tree1);
        EXPECT_EQ(image.copySummary, raw.copySummary);
        EXPECT_TRUE(image.copied == raw.copied);
    }
}

TEST(CliImages, ReadsEndAtTheEndOfTheDiskTheImageHolds)
{
    if (!fixturesThere())
        GTEST_SKIP() << "image fixtures not unpacked";
    QStringList paths{fixturePath(QStringLiteral("mbr.img"))};
    for (const char *name : kFormats)
        paths << fixturePath(QLatin1String(name));
    // Disk indices follow paths: 0 is mbr.img, and 1 to 5 are the formats in kFormats order.
    LinuxPlatform platform(paths);
    QByteArray rawEnd(4096, 0), end(4096, 0);
    const int raw = platform.openDisk(0);
    const uint64_t bytes = platform.openDiskBytes(raw);
    // 409600 sectors × 512 = 209715200 bytes, i.e. 200 MiB.
    ASSERT_EQ(bytes, 409600u * 512);
    // The raw disk's last 4096 bytes are the reference that each format must return at the same
    // offset.
    ASSERT_TRUE(platform.readAt(raw, bytes - 4096, rawEnd.data(), 4096));
    for (int disk = 1; disk < paths.size(); ++disk) {
        SCOPED_TRACE(paths[disk].toStdString());
        const int handle = platform.openDisk(disk);
        ASSERT_NE(handle, kInvalidHandle) << platform.diskOpenError(disk).toStdString();
        // qemu-img rounds a VHD up to its CHS geometry: zeros after the raw disk's end.
        const uint64_t size = platform.openDiskBytes(handle);
        // A format may report a larger size, but by less than 1 MiB.
        EXPECT_GE(size, bytes);
        EXPECT_LT(size, bytes + 1024 * 1024);
        EXPECT_TRUE(platform.readAt(handle, bytes - 4096, end.data(), 4096));
        EXPECT_EQ(end, rawEnd);
        // Three reads that must be refused. The first starts 512 bytes before the end and asks for
        // 1024. The second starts exactly at the end. The third is at an offset where adding 512
        // overflows 64 bits.
        EXPECT_FALSE(platform.readAt(handle, size - 512, end.data(), 1024)) << "a read across the end";
        EXPECT_FALSE(platform.readAt(handle, size, end.data(), 512)) << "a read past the end";
        EXPECT_FALSE(platform.readAt(handle, ~uint64_t(0) - 100, end.data(), 512)) << "an offset near 2^64";
        platform.closeDisk(handle);
    }
    platform.closeDisk(raw);
}

TEST(CliImages, DamagedImagesFailWithTheirReason)
{
    if (!fixturesThere())
        GTEST_SKIP() << "image fixtures not unpacked";
    QTemporaryDir dir;
    const struct {
        const char *image;
        // Each case keeps this many bytes from the start of the image. 48 leaves only part of a
        // QCOW header.
        qint64 keep;       // bytes kept of the image
        const char *format;
    } cases[] = {
        {"mbr-e01.img", 4096, "E01"},       // segment without its end sections
        {"mbr-e01.img", 300000, "E01"},
        {"mbr-vhd.img", 4096, "VHD"},       // a dynamic VHD without its footer
        {"mbr-vhdx.img", 300000, "VHD"},    // VHDX without its second region table
        {"mbr-vmdk.img", 4096, "VMDK"},
        {"mbr-qcow2.img", 4096, "QCOW"},
        {"mbr-qcow2.img", 48, "QCOW"},      // header cut short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.keep));
        QFile source(fixturePath(QLatin1String(c.image)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // The name is unique per case, for example "cut-mbr-e01.img-4096", so two cuts of the same
        // image never overwrite each other.
        const QString cut = dir.filePath(QStringLiteral("cut-%1-%2").arg(QLatin1String(c.image)).arg(c.keep));
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(source.read(c.keep));
        out.close();
        // A damaged --disk is fatal. Status is 1, stdout is empty, and stderr names the cut file
        // and the format it was read as.
        const CliResult run = runVelmoCli({QStringLiteral("--disk"), cut, QStringLiteral("list")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(cut)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.format))) << run.err.toStdString();

        // Given through VELMO_DISKS beside a good disk: that disk is listed, the damaged one named.
        const CliResult listed = runVelmoCli({QStringLiteral("list")},
                                             {QStringLiteral("VELMO_DISKS=") + cut + QLatin1Char(':') +
                                              fixturePath(QStringLiteral("mbr-qcow2.img"))});
        EXPECT_EQ(listed.status, 0);
        EXPECT_TRUE(listed.out.contains(QStringLiteral("物理盘1 196.11MB")));
        EXPECT_TRUE(listed.err.contains(cut)) << listed.err.toStdString();
    }
}

TEST(CliImages, VmdkExtentsComeFromTheImageItselfOrItsFolder)
{
    if (!fixturesThere())
        GTEST_SKIP() << "image fixtures not unpacked";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
    const QString raw = fixturePath(QStringLiteral("mbr.img"));
    // The raw listing is the reference for the renamed VMDK below.
    const CliResult rawList = runVelmoCli({QStringLiteral("--disk"), raw, QStringLiteral("list")});

    // A single-file VMDK renamed: its descriptor still names the old file; it is its own extent.
    const QString renamed = dir.filePath(QStringLiteral("images/renamed.vmdk"));
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("mbr-vmdk.img")), renamed));
    const CliResult list = runVelmoCli({QStringLiteral("--disk"), renamed, QStringLiteral("list")});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, rawList.out);

    // A descriptor naming a flat extent elsewhere: only the image's folder is looked in.
    QFile head(raw);
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    // 1 MiB is 2048 sectors of 512 bytes. That matches the "RW 2048 FLAT" extent that each
    // descriptor declares.
    const QByteArray firstMiB = head.read(1024 * 1024);
    QFile outside(dir.filePath(QStringLiteral("outside.bin")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(firstMiB);
    outside.close();
    // Writes a monolithicFlat descriptor into images/ that names the given extent, and returns its
    // path.
    const auto descriptor = [&](const QString &name, const QString &extent) {
        const QString path = dir.filePath(QStringLiteral("images/") + name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                               "createType=\"monolithicFlat\"\n\n# Extent description\nRW 2048 FLAT \"%1\" 0\n\n"
                               "# The Disk Data Base\n#DDB\nddb.virtualHWVersion = \"4\"\nddb.adapterType = \"ide\"\n")
                    .arg(extent)
                    .toUtf8());
        return path;
    };
    const QString absolute = descriptor(QStringLiteral("absolute.vmdk"), outside.fileName());
    // The absolute extent path is refused. The error names images/outside.bin, the extent's file
    // name looked up in the descriptor's folder.
    CliResult run = runVelmoCli({QStringLiteral("--disk"), absolute, QStringLiteral("list")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(dir.filePath(QStringLiteral("images/outside.bin")))) << run.err.toStdString();
    // A relative path that climbs out of the folder is refused too.
    const QString upward = descriptor(QStringLiteral("upward.vmdk"), QStringLiteral("../outside.bin"));
    EXPECT_EQ(runVelmoCli({QStringLiteral("--disk"), upward, QStringLiteral("list")}).status, 1);

    // Once outside.bin sits beside the descriptor, the same absolute-path descriptor opens, and
    // the disk lists as disk 0.
    ASSERT_TRUE(QFile::copy(outside.fileName(), dir.filePath(QStringLiteral("images/outside.bin"))));
    run = runVelmoCli({QStringLiteral("--disk"), absolute, QStringLiteral("list")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("物理盘0 "))) << run.out.toStdString();
}

// An E01 set split over several segment files reads as one disk, given by its first segment; a
// set missing a segment is refused with the reason, not read with a hole.
TEST(CliImages, SplitE01SetReadsLikeTheRawImage)
{
    const QString first = fixturePath(QStringLiteral("mbr-split.E01"));
    // The test needs the first and third segment files as well as the common fixtures.
    if (!fixturesThere() || !QFileInfo::exists(first) || !QFileInfo::exists(fixturePath(QStringLiteral("mbr-split.E03"))))
        GTEST_SKIP() << "split E01 fixture not unpacked";
    const DiskView raw = viewOf(QStringLiteral("mbr.img"));
    // The split set, opened through its first segment, must match the raw image's list, trees,
    // summary and copied files.
    const DiskView split = viewOf(QStringLiteral("mbr-split.E01"));
    EXPECT_EQ(split.list, raw.list);
    EXPECT_EQ(split.tree0, raw.tree0);
    EXPECT_EQ(split.tree1, raw.tree1);
    EXPECT_EQ(split.copySummary, raw.copySummary);
    EXPECT_TRUE(split.copied == raw.copied);

    QTemporaryDir dir;
    // Only E01 and E03 are copied, so the set has no second segment.
    for (const char *segment : {"mbr-split.E01", "mbr-split.E03"})
        ASSERT_TRUE(QFile::copy(fixturePath(QLatin1String(segment)), dir.filePath(QLatin1String(segment))));
    const QString gapped = dir.filePath(QStringLiteral("mbr-split.E01"));
    const CliResult run = runVelmoCli({QStringLiteral("--disk"), gapped, QStringLiteral("list")});
    // The incomplete set is refused outright with status 1, nothing on stdout, and its path named
    // in the error.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(gapped)) << run.err.toStdString();
}
