#pragma once
// Filter values from text, as typed on a command line or in the filter bar. Each parser returns
// false with a message that names the bad value.
#include "filter/FileFilter.h"

#include <QString>
#include <cstdint>

// A comma-separated list of extensions ("jpg", ".JPG", "tar.gz") and groups (image, document,
// video, audio, archive, other, or 图片, 文档, 视频, 音频, 压缩包, 其他), added to `filter`.
bool parseTypeList(const QString &text, FileFilter &filter, QString &error);
// A size in bytes: a number with an optional K, M or G (1024-based; "KB", "KiB" and a fraction
// such as "1.5M" too).
bool parseSizeText(const QString &text, uint64_t &bytes, QString &error);
// A day "YYYY-MM-DD", as days from 1970-01-01.
bool parseDayText(const QString &text, int64_t &day, QString &error);
// A comma-separated list of ok, damaged, partial (or 完好, 损坏, 部分), added to `filter`.
bool parseVerdictList(const QString &text, FileFilter &filter, QString &error);
// deleted or live (删除, 正常).
bool parseFileState(const QString &text, FileState &state, QString &error);
// A filter whose ranges are empty (a minimum above its maximum, a first day not before the day
// before which files must lie) can match nothing: false with the reason.
bool checkFilterRanges(const FileFilter &filter, QString &error);
