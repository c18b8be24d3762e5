#include "FilterOptions.h"

#include "filter/FilterParse.h"

#include <type_traits>

const char kFilterUsage[] =
    "Filters (scan, size, copy, find): --type LIST (extensions, or image, document, video, audio,\n"
    "archive, other) --min-size N --max-size N (K, M, G: 1024-based) --after DATE --before DATE\n"
    "(modified on or after / before the day YYYY-MM-DD) --verdict ok|damaged|partial\n"
    "--state deleted|live\n";

namespace {

// Applies one filter option and its value; false with `error` set.
bool applyOption(const QString &option, const QString &value, FileFilter &f, QString &error)
{
    auto once = [&](bool alreadySet) {
        if (alreadySet)
            error = option + QStringLiteral(" is given twice");
        return !alreadySet;
    };
    // A value that may be given once, parsed by `parse` into `into`.
    auto setOnce = [&](auto &into, auto parse) {
        typename std::decay_t<decltype(into)>::value_type v{};
        if (!once(into.has_value()) || !parse(value, v, error))
            return false;
        into = v;
        return true;
    };
    if (option == QLatin1String("--type"))
        return parseTypeList(value, f, error);
    if (option == QLatin1String("--min-size"))
        return setOnce(f.minSize, parseSizeText);
    if (option == QLatin1String("--max-size"))
        return setOnce(f.maxSize, parseSizeText);
    if (option == QLatin1String("--after"))
        return setOnce(f.firstDay, parseDayText);
    if (option == QLatin1String("--before"))
        return setOnce(f.beforeDay, parseDayText);
    if (option == QLatin1String("--verdict"))
        return parseVerdictList(value, f, error);
    return once(f.state != FileState::Any) && parseFileState(value, f.state, error);
}

bool isFilterOption(const QString &a)
{
    static const char *const options[] = {"--type",   "--min-size", "--max-size", "--after",
                                          "--before", "--verdict",  "--state"};
    for (const char *o : options)
        if (a == QLatin1String(o))
            return true;
    return false;
}

} // namespace

bool takeFilterOptions(QStringList &args, FileFilter &filter, QString &error)
{
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!isFilterOption(a)) {
            rest << a;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + QStringLiteral(" needs a value");
            return false;
        }
        QString why;
        if (!applyOption(a, args[++i], filter, why)) {
            error = a + QStringLiteral(": ") + why;
            return false;
        }
    }
    if (!checkFilterRanges(filter, error))
        return false;
    args = rest;
    return true;
}
