#pragma once
// What the commands of velmo-cli share: parsed arguments, the engine set-up, usage errors.
#include "TerminalUi.h"
#include "filter/FileFilter.h"
#include "platform/linux/LinuxPlatform.h"
#include "state/Recovery.h"

#include <QStringList>
#include <QTextStream>
#include <memory>

enum ExitStatus { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

struct CliArgs {
    QStringList disks;       // --disk PATH ...
    QString command;
    QStringList positional;  // arguments after the command that are not options
    QStringList flags;       // --deleted, --all, --json ...
    QStringList picks;       // --pick PATH ...
    QString to;              // --to DIR (image: --to FILE)
    QString map;             // --map MAPFILE
    QString retries;         // --retries N (image)
    QString version;         // --version N: copy N of a shadow-copied volume (0: as it is)
    QString save;            // --save FILE (scan): the scan kept in FILE
    QString load;            // --load FILE: the saved scan instead of scanning (ROW 0)
    FileFilter filter;       // --type, --min-size, ... (see FilterOptions.h)
};

// The engine for one command: platform over the given disks, terminal UI, shared state.
struct CliSession {
    CliSession(const CliArgs &args, QTextStream &out, QTextStream &err);
    LinuxPlatform platform;
    TerminalUi ui;
    Recovery recovery;
    QTextStream &out;
    QTextStream &err;
};

// Prints "velmo-cli: MESSAGE" on stderr and returns kExitFailed.
int failWith(QTextStream &err, const QString &message);
// Prints the message and the usage on stderr and returns kExitUsage.
int usageError(QTextStream &err, const QString &message);
// Reads a list row number; false (with a usage error printed) when it is not a row of the list.
bool parseRow(CliSession &s, const CliArgs &args, int &row);

// Scans list row `row` (--deleted, --carve as the flags ask); false, with a message on stderr,
// when its disk cannot be opened.
bool scanRowForTree(CliSession &s, const CliArgs &args, int row);

int cmdList(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdScan(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdSize(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdCopy(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdFind(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdImage(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdVersions(const CliArgs &args, QTextStream &out, QTextStream &err);
int cmdCopyVersion(const CliArgs &args, QTextStream &out, QTextStream &err);
