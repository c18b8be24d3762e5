#include "CliCommon.h"

int cmdSize(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    return failWith(err, QStringLiteral("size is not available in this build"));
}

int cmdCopy(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    return failWith(err, QStringLiteral("copy is not available in this build"));
}
