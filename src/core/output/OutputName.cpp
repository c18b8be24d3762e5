/*
 * Turns names read from a disk into names the destination can hold, and writes the list of files
 * given other names. outputName passes a name through safeComponentName and replaceLoneSurrogates.
 * When its UTF-8 form is still too long, it is shortened to "stem~k.ext" with the first k the
 * caller's NameTaken does not report as taken. writeRenameList escapes each original and written
 * path with printableText into one tab-separated line, and writeListFile creates the list under
 * the first free name.
 */
#include "output/OutputName.h"

#include "output/OutputFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

const char kRenameListName[] = "velmo-renamed.txt";

namespace {

// An extension longer than this in UTF-8 bytes, dot included, is treated as part of the stem and
// may be cut.
constexpr int kMaxExtensionBytes = 32;
// Bound on the numbered names tried, both for shortened names and for list files.
constexpr int kMaxNumberedNames = 100000;

int utf8Length(const QString &s) { return s.toUtf8().size(); }

// Position of the extension's dot, or the name's length when it has none worth keeping.
int extensionStart(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot, or only a leading one, means no extension: ".profile" has none.
    if (dot <= 0 || utf8Length(name.mid(dot)) > kMaxExtensionBytes)
        return name.size();
    return dot;
}

// The longest prefix of `s` whose UTF-8 form has at most `maxBytes` bytes, cut between characters.
QString utf8Prefix(const QString &s, int maxBytes)
{
    int bytes = 0;
    int i = 0;
    while (i < s.size()) {
        const bool pair = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1)) : s.at(i).unicode();
        // A lone surrogate counts 3 bytes, the width of the U+FFFD that replaceLoneSurrogates puts
        // in its place; a pair counts 4 and is never split.
        const int width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        i += pair ? 2 : 1;
    }
    return s.left(i);
}

} // namespace

QString replaceLoneSurrogates(const QString &name)
{
    QString out = name;
    for (int i = 0; i < out.size(); ++i) {
        // A valid pair is skipped whole, so only surrogates outside a pair become U+FFFD, which
        // toUtf8 can encode.
        if (out.at(i).isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out.at(i).isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

QString shortenedName(const QString &name, int k, int maxBytes)
{
    const int cut = extensionStart(name);
    const QString extension = name.mid(cut);
    const QString tail = QStringLiteral("~%1").arg(k) + extension;
    // The stem gets what the tail leaves: with maxBytes 20, thirty 'a's plus ".txt" and k 1, the
    // tail "~1.txt" takes 6 bytes and 14 'a's are kept.
    return utf8Prefix(name.left(cut), maxBytes - utf8Length(tail)) + tail;
}

OutputName outputName(const QString &diskName, const NameTaken &taken)
{
    const QString safe = replaceLoneSurrogates(safeComponentName(diskName));
    // A name that fits is returned as it is, and marked renamed only when the mapping changed it.
    if (utf8Length(safe) <= kMaxNameBytes)
        return OutputName{safe, safe != diskName};
    QString candidate;
    // The first k the caller does not report as taken wins; without a NameTaken, k 1 is used.
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        candidate = shortenedName(safe, k);
        if (!taken || !taken(candidate))
            break;
    }
    return OutputName{candidate, true};
}

QString printableText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const ushort u = c.unicode();
        const bool paired = (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ||
                            (c.isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate());
        // Unpaired surrogates, control characters and bidirectional embedding, override and
        // isolate marks become escapes, and a backslash is doubled so every escape reads one way;
        // tab and newline are escaped because the list uses them between fields and lines.
        if (c.isSurrogate() && !paired)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString renameListLine(const RenamedFile &file)
{
    return printableText(file.originalPath) + QLatin1Char('\t') + printableText(file.writtenPath) + QLatin1Char('\n');
}

bool writeListFile(const QString &folder, const QString &name, const QString &header,
                   const std::vector<QString> &lines, QString *writtenPath)
{
    // An empty list writes no file and leaves writtenPath as it was.
    if (lines.empty())
        return true;
    QByteArray text = header.toUtf8();
    for (const QString &line : lines)
        text += line.toUtf8();
    const QString first = QDir(folder).filePath(name);
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        const QString path = k == 1 ? first : numberedPath(first, k);
        // Names already there are passed over in turn, "velmo-renamed.txt", then "velmo-renamed
        // (2).txt" and on; a name created between the check and the open fails with EEXIST and the
        // next one is tried.
        if (outputExists(path))
            continue;
        OutputFile out(path);
        if (!out.isOpen() && out.error() == EEXIST)
            continue; // created meanwhile: try the next name
        const bool written = out.isOpen() && out.write(text.constData(), size_t(text.size()));
        // The first name whose open did not fail with EEXIST ends the search, and writtenPath is
        // set to it whether or not the write worked; close() returns false for a file that never
        // opened.
        const bool ok = out.close() && written;
        if (writtenPath)
            *writtenPath = path;
        return ok;
    }
    return false;
}

bool writeRenameList(const QString &folder, const std::vector<RenamedFile> &files, QString *writtenPath)
{
    std::vector<QString> lines;
    for (const RenamedFile &f : files)
        lines.push_back(renameListLine(f));
    return writeListFile(folder, QString::fromLatin1(kRenameListName),
                         QStringLiteral("# original path\twritten path (velmo copy: names the destination cannot hold)\n"),
                         lines, writtenPath);
}
