#include "filter/FileFilter.h"

#include "ntfs/FileTimeText.h"

#include <QDate>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kSecondsPerDay = 86400;

struct GroupExtensions {
    TypeGroup group;
    const char *const *extensions;
};

const char *const kImages[] = {"jpg", "jpeg", "jpe", "jfif", "png", "gif", "bmp", "dib", "tif", "tiff", "webp",
                               "heic", "heif", "avif", "ico", "svg", "psd", "tga", "jp2", "j2k", "raw", "dng",
                               "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef",
                               "srw", "x3f", nullptr};
const char *const kDocuments[] = {"doc", "docx", "docm", "dot", "dotx", "xls", "xlsx", "xlsm", "xlsb", "xlt",
                                  "xltx", "ppt", "pptx", "pptm", "pps", "ppsx", "pot", "potx", "pdf", "rtf",
                                  "txt", "csv", "md", "odt", "ods", "odp", "odg", "wps", "et", "dps", "epub",
                                  "xps", "chm", nullptr};
const char *const kVideos[] = {"mp4", "m4v", "mov", "avi", "wmv", "mkv", "webm", "flv", "f4v", "3gp", "3g2",
                               "mpg", "mpeg", "mpe", "m2ts", "mts", "ts", "vob", "rm", "rmvb", "asf", "ogv",
                               "mxf", "dv", nullptr};
const char *const kAudio[] = {"mp3", "wav", "flac", "aac", "m4a", "wma", "ogg", "oga", "opus", "ape", "amr",
                              "aif", "aiff", "aifc", "mid", "midi", "ac3", "dts", "wv", "mka", "ra", nullptr};
const char *const kArchives[] = {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "tbz", "tbz2", "xz", "txz",
                                 "lz", "lzma", "zst", "cab", "iso", "arj", "lzh", "z", "cpio", nullptr};

const GroupExtensions kGroups[] = {{TypeGroup::Image, kImages},
                                   {TypeGroup::Document, kDocuments},
                                   {TypeGroup::Video, kVideos},
                                   {TypeGroup::Audio, kAudio},
                                   {TypeGroup::Archive, kArchives}};

// The text after the name's last dot, lower case; empty without one (a leading dot alone starts
// a hidden name, not an extension).
QString lastExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// Whether `name` ends in "." + `extension` with something before the dot.
bool hasExtension(const QString &name, const QString &extension)
{
    return name.size() > extension.size() + 1 && name.at(name.size() - extension.size() - 1) == QLatin1Char('.') &&
           name.endsWith(extension, Qt::CaseInsensitive);
}

bool typeMatches(const FileFilter &f, const QString &name)
{
    if (f.extensions.isEmpty() && f.groups == 0)
        return true;
    for (const QString &e : f.extensions)
        if (hasExtension(name, e))
            return true;
    return f.groups != 0 && f.hasGroup(typeGroupOf(name));
}

bool dayMatches(const FileFilter &f, const ShownTime &t)
{
    if (!f.firstDay && !f.beforeDay)
        return true;
    if (!t.known)
        return false;
    const int64_t day = t.day();
    return (!f.firstDay || day >= *f.firstDay) && (!f.beforeDay || day < *f.beforeDay);
}

} // namespace

int64_t ShownTime::day() const
{
    return seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

ShownTime shownTimeOfNtfs(uint64_t fileTime)
{
    ShownTime t;
    if (fileTime == 0 || fileTime >= (uint64_t(1) << 63) - kShownTimeShift)
        return t;
    t.seconds = int64_t((fileTime + kShownTimeShift) / kTicksPerSecond) - kSecondsFrom1601To1970;
    t.known = true;
    return t;
}

bool dayOfDate(int year, int month, int day, int64_t &out)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    out = date.toJulianDay() - kJulianDayOf1970;
    return true;
}

ShownTime shownTimeOfCivil(int year, int month, int day, int hour, int minute, int second)
{
    ShownTime t;
    int64_t days = 0;
    if (!dayOfDate(year, month, day, days) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return t;
    t.seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    t.known = true;
    return t;
}

ShownTime shownTimeOfFat(const FatStamp &s)
{
    return s.valid() ? shownTimeOfCivil(s.year, s.month, s.day, s.hour, s.minute, s.second) : ShownTime{};
}

TypeGroup typeGroupOf(const QString &fileName)
{
    const QString ext = lastExtension(fileName);
    if (ext.isEmpty())
        return TypeGroup::Other;
    for (const GroupExtensions &g : kGroups)
        for (const char *const *e = g.extensions; *e; ++e)
            if (ext == QLatin1String(*e))
                return g.group;
    return TypeGroup::Other;
}

QString typeGroupLabel(TypeGroup group)
{
    switch (group) {
    case TypeGroup::Image: return QStringLiteral("图片");
    case TypeGroup::Document: return QStringLiteral("文档");
    case TypeGroup::Video: return QStringLiteral("视频");
    case TypeGroup::Audio: return QStringLiteral("音频");
    case TypeGroup::Archive: return QStringLiteral("压缩包");
    case TypeGroup::Other: return QStringLiteral("其他");
    }
    return {};
}

bool FileFilter::isEmpty() const
{
    return extensions.isEmpty() && groups == 0 && !minSize && !maxSize && !firstDay && !beforeDay && verdicts == 0 &&
           state == FileState::Any;
}

bool FileFilter::matches(const FileFacts &file) const
{
    if ((state == FileState::Deleted && !file.deleted) || (state == FileState::Live && file.deleted))
        return false;
    if ((minSize && file.size < *minSize) || (maxSize && file.size > *maxSize))
        return false;
    if (verdicts != 0 && !hasVerdict(file.verdict))
        return false;
    return dayMatches(*this, file.modified) && typeMatches(*this, file.name);
}
