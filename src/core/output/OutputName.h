#pragma once
// Names the destination cannot hold as they are: lone UTF-16 surrogates (no UTF-8 form) and
// names longer than 255 bytes in UTF-8 (the limit of Linux file systems). Such files are written
// under another name and listed in velmo-renamed.txt in the destination.
#include <QString>
#include <functional>
#include <vector>

constexpr int kMaxNameBytes = 255;
extern const char kRenameListName[]; // "velmo-renamed.txt"

// `name` with every UTF-16 surrogate that is not half of a pair replaced by U+FFFD.
QString replaceLoneSurrogates(const QString &name);

// `name` cut to at most `maxBytes` bytes of UTF-8 followed by "~k" and its extension (the part
// from the last dot, when the name has one that is not its first character and it is at most
// 32 bytes long). Cuts fall between characters, never inside a surrogate pair.
QString shortenedName(const QString &name, int k, int maxBytes = kMaxNameBytes);

struct OutputName {
    QString name;
    bool renamed = false; // differs from the name on the disk
};

// Whether a name is already used in the destination folder (on disk or earlier in this copy).
using NameTaken = std::function<bool(const QString &name)>;

// The name a file or folder named `diskName` on the disk gets in the destination: one safe path
// component (see safeComponentName), lone surrogates replaced, and when longer than 255 bytes
// shortened with the first "~k" (k = 1, 2, ...) that `taken` does not know. Names that need no
// shortening are returned as they are, whether taken or not (the copy decides about clashes).
OutputName outputName(const QString &diskName, const NameTaken &taken);

struct RenamedFile {
    QString originalPath; // path on the disk, '/'-separated from the volume's root
    QString writtenPath;  // path written, relative to the destination folder
};

// `text` as one printable line: backslashes, tabs, line ends and other control characters
// (C0, DEL, C1), the characters that reorder a line on screen (U+202A..U+202E, U+2066..U+2069) and
// lone UTF-16 surrogates are written as \\, \t, \n, \r, \xHH and \uHHHH. Terminal escapes and
// forged lines in names read from a disk show as text.
QString printableText(const QString &text);

// One line of the rename list: the two paths (see printableText) separated by a tab.
QString renameListLine(const RenamedFile &file);

// Writes `header` and `lines` into `folder` as a new file `name`, or "name (k).ext" when a file of
// an earlier copy is there: nothing is overwritten. Empty `lines` write nothing. Returns false when
// the file could not be written; `writtenPath` gets its path.
bool writeListFile(const QString &folder, const QString &name, const QString &header,
                   const std::vector<QString> &lines, QString *writtenPath = nullptr);

// Writes the rename list into `folder` as a new file (velmo-renamed.txt, or "velmo-renamed (k).txt"
// when a list of an earlier copy is there: nothing is overwritten). Empty lists write nothing.
// Returns false when the file could not be written; `writtenPath` gets its path.
bool writeRenameList(const QString &folder, const std::vector<RenamedFile> &files, QString *writtenPath = nullptr);
