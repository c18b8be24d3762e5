#pragma once
// The tree narrowed to the files a filter lets through, their folders kept as paths: the view,
// the ticks, the size and the copy then see only those rows.
#include "filter/FileFilter.h"
#include "tree/Node.h"

#include <cstdint>

struct Recovery;

struct FilterTally {
    int files = 0;
    uint64_t bytes = 0;
};

// What the filter looks at of file row `item`: its name, size, modified time, whether it was
// deleted (under "删除过的文件", "丢失路径的目录" or among the files found by content) and its verdict.
FileFacts factsOf(const Recovery &r, Node item);
// The verdict kind of a verdict column text.
VerdictKind verdictKindOf(const QString &text);

// Lists every unlisted folder (what a folder holds must be known to filter it), then shows only
// the files `filter` lets through; an empty filter shows every row again. Returns the files shown
// and their bytes.
FilterTally applyTreeFilter(Recovery &r, const FileFilter &filter);
// The files shown (all of them when no filter is on) and their bytes.
FilterTally shownFiles(const Recovery &r);
