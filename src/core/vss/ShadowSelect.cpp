/*
 * Names and dates the copies for the list and, when a line is chosen for scanning, installs or
 * drops the session's ShadowView; unbind and rebind keep that view tied to whichever handle the
 * scanned disk has now.
 */
#include "vss/ShadowSelect.h"

#include "session/RawReader.h"
#include "ntfs/FileTimeText.h"
#include "state/Recovery.h"
#include "vss/ShadowView.h"

QString shadowCopyName(int number)
{
    return QStringLiteral("卷影副本") + QString::number(number);
}

QString shadowTimeText(uint64_t fileTime)
{
    CalendarTime t;
    if (!fileTimeToCalendar(fileTime, t))
        return {};
    // Each field is zero-padded, so month 3 reads 03 and the year always takes four digits.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

bool selectShadowCopy(Recovery &r, const ListLine &line)
{
    const bool wasCopy = r.session.shadowView != nullptr;
    r.session.shadowView.reset();
    // Copy 0 or a partition index out of range reads the disk as it is; children found earlier are
    // dropped only when the previous scan went through a copy.
    if (line.shadowCopy == 0 || line.partitionIndex < 0 || line.partitionIndex >= r.session.partitions.size()) {
        if (wasCopy)
            r.mftChildren.reset(); // the children found in a copy's $MFT are not the volume's
        return true;
    }
    // A copy's line always starts with no children, since even those found in another copy differ.
    r.mftChildren.reset();
    const PartitionEntry &p = r.session.partitions[line.partitionIndex];
    QString error;
    // A negative copy is the list-wide failure line: its message is the listing's stored error.
    if (line.shadowCopy < 0) {
        const auto listed = r.session.shadowCopies.find(line.partitionIndex);
        error = listed != r.session.shadowCopies.end() ? listed->second.error : QStringLiteral("unknown error");
    } else {
        r.session.shadowView = ShadowView::open(r.platform, r.session.hDevice, p.disk, p.startSector, p.sectorCount * 512,
                                        line.shadowCopy, error);
    }
    if (r.session.shadowView)
        return true;
    const QString which = line.shadowCopy > 0 ? shadowCopyName(line.shadowCopy) : QStringLiteral("卷影副本");
    r.ui.information(QStringLiteral("温馨提示"), which + QStringLiteral(" 无法读取：") + error, true);
    closeDevice(r);
    return false;
}

void unbindShadowCopy(Recovery &r)
{
    if (r.session.shadowView)
        r.session.shadowView->boundHandle = kInvalidHandle;
}

bool rebindShadowCopy(Recovery &r)
{
    // Only the disk the view belongs to gets it back; a different scanned disk keeps reading
    // directly.
    if (r.session.shadowView && r.session.shadowView->disk() == r.scanDisk)
        r.session.shadowView->boundHandle = r.session.hDevice;
    return true;
}
