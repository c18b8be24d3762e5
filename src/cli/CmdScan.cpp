#include "CliCommon.h"

int cmdScan(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    return failWith(err, QStringLiteral("scan is not available in this build"));
}
