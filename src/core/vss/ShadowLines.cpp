/*
 * Builds the disk list's shadow-copy lines. noteShadowCopies lists a partition's copies while the
 * list is built and stores them in the session under the partition's index; appendShadowCopyLines
 * later turns that stored list into lines placed after the partition's line. A list that failed
 * becomes a single line marked with copy -1, and each listed copy gets a line marked with its
 * number.
 */
#include "vss/ShadowLines.h"

#include "state/Recovery.h"
#include "vss/ShadowSelect.h"
#include "vss/ShadowVolume.h"

namespace {

QString lineText(const PartitionEntry &p, const QString &letter, const QString &body)
{
    // The same end as the partition's line: "-" and the sector count after 151 blanks.
    return QStringLiteral("disk") + QString::number(p.disk) + QLatin1Char(':') + letter + body +
           QString(151, QLatin1Char(' ')) + QLatin1Char('-') + QString::number(p.sectorCount);
}

QString unreadable(const QString &error) { return QStringLiteral(" 无法读取：") + error; }

} // namespace

void noteShadowCopies(Recovery &r, int index)
{
    const PartitionEntry &p = r.session.partitions[index];
    // Sectors are taken as 512 bytes: a partition at sector 2048 starts at disk byte 1,048,576.
    const uint64_t start = p.startSector * 512;
    const uint64_t bytes = p.sectorCount * 512;
    PlatformServices &platform = r.platform;
    const int handle = r.session.hDevice;
    r.session.shadowCopies[index] = listShadowCopies(
        [&platform, handle, start, bytes](uint64_t offset, void *buffer, size_t length) {
            // The bounds check keeps every read inside the partition without overflow, testing the
            // offset first and then the length against what is left after it.
            return offset <= bytes && length <= bytes - offset && platform.readAt(handle, start + offset, buffer, length);
        },
        bytes);
}

void appendShadowCopyLines(Recovery &r, int index, const QString &letter)
{
    const auto found = r.session.shadowCopies.find(index);
    if (found == r.session.shadowCopies.end() || !found->second.present)
        return;
    const ShadowCopyList &list = found->second;
    const PartitionEntry &p = r.session.partitions[index];
    if (!list.error.isEmpty()) {
        ListLine line{lineText(p, letter, QStringLiteral("卷影副本") + unreadable(list.error)), index, p.disk, 0, QString()};
        // -1 marks the line of a whole list that failed; selectShadowCopy shows the list's stored
        // error for it.
        line.shadowCopy = -1;
        r.session.listLines.append(line);
        return;
    }
    for (const ShadowCopyInfo &copy : list.copies) {
        QString body = shadowCopyName(copy.number) + QLatin1Char(' ') + shadowTimeText(copy.creationTime);
        if (!copy.error.isEmpty())
            body += unreadable(copy.error);
        ListLine line{lineText(p, letter, body), index, p.disk, 0, QString()};
        line.shadowCopy = copy.number;
        r.session.listLines.append(line);
    }
}
