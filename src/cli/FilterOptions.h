#pragma once
// The filter options of velmo-cli scan, size, copy and find:
//   --type LIST  --min-size N  --max-size N  --after DATE  --before DATE  --verdict LIST
//   --state deleted|live
#include "filter/FileFilter.h"

#include <QString>
#include <QStringList>

// Takes the filter options and their values out of `args` (a command line), leaving every other
// argument as it was; `filter` gets what they ask. False, with `error` naming the option and its
// bad value, for a missing or bad value, an option given twice (--type and --verdict add up) or
// ranges that can match nothing.
bool takeFilterOptions(QStringList &args, FileFilter &filter, QString &error);

// The usage lines of the filter options.
extern const char kFilterUsage[];
