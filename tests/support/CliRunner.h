#pragma once
// velmo-cli run as a user runs it: its exit status and both outputs.
#include <QString>
#include <QStringList>

struct CliResult {
    int status = -1; // -1 when it crashed or did not finish
    QString out, err;
};

CliResult runVelmoCli(const QStringList &args, const QStringList &environment = {});
