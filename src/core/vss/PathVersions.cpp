/*
 * Reads one path from every usable shadow copy of a partition, and from the current volume, into a
 * separate folder per version. It then records each version's size and SHA-256 and groups the
 * versions whose content is identical. versionSources picks the list rows to read. For each row,
 * readPathVersions builds a fresh Recovery state with a copy of the session lists and a VersionUi
 * that answers dialogs on its own. readVersion scans that row, ticks the path in the tree and
 * copies it out. groupVersions, versionTimeSpan and versionCopies turn the results into rows for
 * display.
 */
#include "vss/PathVersions.h"

#include "output/CheckState.h"
#include "output/CopyItems.h"
#include "output/TreePath.h"
#include "scan/ScanDispatch.h"
#include "state/Recovery.h"
#include "vss/ShadowSelect.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include "tree/NodeModel.h"
#include <algorithm>

namespace {

// Passes the progress on to the caller's front end, answers the copy's folder question with the
// work folder (no dialog) and its questions with yes.
class VersionUi final : public RecoveryUi {
public:
    // `inner` is held by reference, so the caller's front end must outlive this object.
    VersionUi(RecoveryUi &inner, QString folder) : inner_(inner), folder_(std::move(folder)) {}
    void begin(ProgressJob job) override { inner_.begin(job); }
    void range(int minimum, int maximum) override { inner_.range(minimum, maximum); }
    void advance(int value) override { inner_.advance(value); }
    void text(const QString &text) override { inner_.text(text); }
    void end(const QString &summary) override { inner_.end(summary); }
    bool cancelled() override { return inner_.cancelled(); }
    void processEvents() override { inner_.processEvents(); }
    // Returning the work folder sends the copy into this version's folder without asking the user.
    QString chooseFolder(const QString &) override { return folder_; }
    bool askYesNo(const QString &, const QString &) override { return true; }
    void setStatusText(const QString &) override {}
    // Kept, not shown: the copy's warnings are for a user who chose a folder; what failed is
    // told through the version's error.
    void information(const QString &, const QString &text, bool, NoticeButton) override { notices << text; }
    void showPermissionNotice() override {}
    void debugLog(const QString &text) override { inner_.debugLog(text); }
    QStringList notices;

private:
    RecoveryUi &inner_;
    QString folder_;
};

// Hashes the file by streaming it through the hash object. Returns an empty string when the file
// cannot be opened.
QString hexSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(&f);
    return QString::fromLatin1(sha.result().toHex());
}

// Size and digest of what was copied: a file's bytes, or a folder's sorted list of
// "relative path, size, digest" lines.
void measure(PathVersion &v)
{
    const QFileInfo info(v.file);
    if (info.isFile()) {
        v.size = uint64_t(info.size());
        v.sha256 = hexSha256(v.file);
        return;
    }
    // A folder's digest covers every file below it, hidden and system files included. The lines
    // are sorted, so the order in which the directory is walked does not change the digest.
    QStringList lines;
    QDirIterator it(v.file, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        v.size += uint64_t(QFileInfo(path).size());
        lines << QDir(v.file).relativeFilePath(path) + QLatin1Char('\t') + QString::number(QFileInfo(path).size()) +
                     QLatin1Char('\t') + hexSha256(path);
    }
    lines.sort();
    v.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Scans `source` on `state`, ticks `path` and copies it into `folder`.
void readVersion(Recovery &state, VersionUi &ui, const QString &path, const QString &folder, PathVersion &v)
{
    // The freshly scanned volume is expected as row 0 of this state's model. An empty model means
    // the scan failed.
    scanListRow(state, v.source.row);
    if (state.model->rowCount() == 0) {
        // The message is the last notice VersionUi kept from the copy, or a generic one when there
        // is none.
        v.error = ui.notices.isEmpty() ? QStringLiteral("the volume could not be scanned") : ui.notices.last();
        return;
    }
    Node volume = state.model->item(0);
    Node item = findTreePath(state, volume->text() + QLatin1Char('/') + path);
    // When the path is absent from this version, the version stays not found and no error is set.
    if (!item)
        return;
    v.found = true;
    // The itemChanged connection made in readPathVersions passes this tick down to the item's
    // children before the copy walks the ticked items.
    item->setCheckState(Qt::Checked); // ticks what it holds (the model is connected)
    const CopyResult copy = ergodicAllItemCopy(state);
    // The copy may land under a folder named after the volume or directly in the work folder. The
    // first form is tried, then the second.
    v.file = folder + QLatin1Char('/') + volume->text() + QLatin1Char('/') + path;
    if (!QFileInfo::exists(v.file))
        v.file = folder + QLatin1Char('/') + path;
    v.complete = copy.complete();
    // The error is the first failure's reason. When there are no failures, it is the count of
    // bytes that could not be read.
    if (!v.complete)
        v.error = copy.failures.empty() ? QStringLiteral("%1 bytes could not be read").arg(copy.unreadableBytes)
                                        : copy.failures.front().reason;
    measure(v);
}

} // namespace

// Returns an empty list for a row that is out of range or has no partition. Rows on the same
// partition with shadow copy 0 stand for the current volume, and the last such row is used.
// Negative copy numbers are skipped, as are copies that are unlisted or listed with an error.
std::vector<VersionSource> versionSources(const Recovery &r, int row)
{
    std::vector<VersionSource> sources;
    if (row < 0 || row >= r.session.listLines.size() || r.session.listLines[row].partitionIndex < 0)
        return sources;
    const int partition = r.session.listLines[row].partitionIndex;
    VersionSource current;
    for (int i = 0; i < r.session.listLines.size(); ++i) {
        const ListLine &line = r.session.listLines[i];
        if (line.partitionIndex != partition)
            continue;
        if (line.shadowCopy == 0) {
            current.row = i;
            continue;
        }
        const auto listed = r.session.shadowCopies.find(partition);
        if (line.shadowCopy < 0 || listed == r.session.shadowCopies.end())
            continue;
        for (const ShadowCopyInfo &copy : listed->second.copies)
            if (copy.number == line.shadowCopy && copy.error.isEmpty())
                sources.push_back({i, copy.number, shadowTimeText(copy.creationTime)});
    }
    // The current volume is added after every shadow copy, so it comes last in the result.
    if (current.row >= 0)
        sources.push_back(current);
    return sources;
}

std::vector<PathVersion> readPathVersions(Recovery &r, int row, const QString &path, const QString &workFolder)
{
    std::vector<PathVersion> versions;
    for (const VersionSource &source : versionSources(r, row)) {
        PathVersion v;
        v.source = source;
        // Each version gets its own folder by copy number, so copies do not overwrite each other.
        // The current volume uses version-0.
        const QString folder = workFolder + QStringLiteral("/version-%1").arg(source.copy);
        QDir().mkpath(folder);
        VersionUi ui(r.ui, folder);
        // A separate state keeps these scans out of `r`'s model. Copying the session lists keeps
        // the row indexes of `r` valid in `state`.
        Recovery state(r.platform, ui);
        state.session.listLines = r.session.listLines;
        state.session.partitions = r.session.partitions;
        state.session.disks = r.session.disks;
        state.session.shadowCopies = r.session.shadowCopies;
        QObject::connect(state.model, &NodeModel::itemChanged,
                         [&state](Node item) { propagateCheckState(state, item); });
        readVersion(state, ui, path, folder, v);
        versions.push_back(v);
    }
    return versions;
}

// Versions that were not found are dropped. A complete version joins the first group whose first
// member is complete and has the same digest. An incomplete version always starts a group of its
// own. For example, complete digests A, A, B, A give the groups {1, 2, 4} and {3}.
std::vector<VersionGroup> groupVersions(const std::vector<PathVersion> &versions)
{
    std::vector<VersionGroup> groups;
    for (const PathVersion &v : versions) {
        if (!v.found)
            continue;
        auto same = std::find_if(groups.begin(), groups.end(), [&v](const VersionGroup &g) {
            return v.complete && g.first().complete && g.first().sha256 == v.sha256;
        });
        if (same == groups.end())
            groups.push_back({{v}});
        else
            same->versions.push_back(v);
    }
    return groups;
}

QString versionTimeSpan(const VersionGroup &group)
{
    // Copy 0 is shown as current, so a group of copy 3 followed by the current volume reads as
    // "time3..current".
    auto timeOf = [](const PathVersion &v) { return v.source.copy == 0 ? QStringLiteral("current") : v.source.time; };
    const QString first = timeOf(group.versions.front());
    const QString last = timeOf(group.versions.back());
    return first == last ? first : first + QStringLiteral("..") + last;
}

// For example, a group of copies 3, 5 and the current volume gives "3,5,0".
QString versionCopies(const VersionGroup &group)
{
    QStringList copies;
    for (const PathVersion &v : group.versions)
        copies << QString::number(v.source.copy);
    return copies.join(QLatin1Char(','));
}

// Matches the scanned disk, the last ten characters of the line's text and the volume's name.
// Returns -1 when no row matches.
int listRowOfScannedVolume(const Recovery &r, const QString &volumeName)
{
    for (int i = 0; i < r.session.listLines.size(); ++i) {
        const ListLine &line = r.session.listLines[i];
        if (line.partitionIndex >= 0 && line.disk == r.scanDisk && line.text.right(10) == r.scanLineTail &&
            volumeRowName(r, line) == volumeName)
            return i;
    }
    return -1;
}
