#pragma once
// velmo-cli: the recovery engine without a window.
#include <QStringList>
#include <QTextStream>

// Runs one command line (without the program name); returns the exit status:
// 0 done, 1 failed, 2 bad usage.
int runCli(const QStringList &args, QTextStream &out, QTextStream &err);
