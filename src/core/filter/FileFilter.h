#pragma once
// Which files of a scanned tree to show and save: by type, size, modification day, deleted or
// live, and content verdict. A filter is a plain value; `matches` decides one file from its facts.
#include "fat/FatEntry.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What a content check said of a file (None: no check applied).
enum class VerdictKind { None, Ok, Damaged, Partial, Overwritten };

// A time on the tree's clock: seconds from 1970-01-01 00:00 of the calendar the tree shows (NTFS
// times shifted as its date columns are, FAT stamps as stored), so a day is the day a row shows.
struct ShownTime {
    int64_t seconds = 0;
    bool known = false;
    int64_t day() const; // days from 1970-01-01, rounded down
};

// An NTFS time (100 ns units since 1601-01-01 UTC) as the tree shows it; unknown for 0.
ShownTime shownTimeOfNtfs(uint64_t fileTime);
// A calendar stamp; unknown when it is no valid date and time.
ShownTime shownTimeOfCivil(int year, int month, int day, int hour, int minute, int second);
// A FAT or exFAT stamp, as stored (the tree shows it so); unknown for an empty one.
ShownTime shownTimeOfFat(const FatStamp &stamp);
// Julian day number of 1970-01-01.
constexpr int64_t kJulianDayOf1970 = 2440588;
// Days from 1970-01-01 of a calendar date; false when it is no valid date.
bool dayOfDate(int year, int month, int day, int64_t &out);

// What the filter looks at of one file.
struct FileFacts {
    QString name;
    uint64_t size = 0;
    ShownTime modified;
    bool deleted = false;
    VerdictKind verdict = VerdictKind::None;
};

// The type groups of the filter bar; Other is a file of none of the other groups.
enum class TypeGroup { Image, Document, Video, Audio, Archive, Other };
constexpr int kTypeGroupCount = 6;

// The group of a file name by its extension.
TypeGroup typeGroupOf(const QString &fileName);
// The group's label in the window: 图片, 文档, 视频, 音频, 压缩包, 其他.
QString typeGroupLabel(TypeGroup group);

enum class FileState { Any, Deleted, Live };

struct FileFilter {
    QStringList extensions; // lower case, without a leading dot ("jpg", "tar.gz")
    unsigned groups = 0;    // bit per TypeGroup; with no extension and no group any type matches
    std::optional<uint64_t> minSize, maxSize;    // bytes, both inclusive
    std::optional<int64_t> firstDay, beforeDay;  // modified on or after firstDay, before beforeDay
    unsigned verdicts = 0;  // bit per VerdictKind; 0: any verdict
    FileState state = FileState::Any;

    void addGroup(TypeGroup g) { groups |= 1u << unsigned(g); }
    bool hasGroup(TypeGroup g) const { return groups & (1u << unsigned(g)); }
    void addVerdict(VerdictKind v) { verdicts |= 1u << unsigned(v); }
    bool hasVerdict(VerdictKind v) const { return verdicts & (1u << unsigned(v)); }

    // True when it lets every file through.
    bool isEmpty() const;
    // Whether the file passes every condition set. A date range lets no file without a known
    // modification time through, a verdict list none without a verdict it names.
    bool matches(const FileFacts &file) const;
};
