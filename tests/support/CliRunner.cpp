#include "CliRunner.h"

#include "TestSupport.h"

#include <QProcess>

CliResult runVelmoCli(const QStringList &args, const QStringList &environment)
{
    QProcess p;
    if (!environment.isEmpty()) {
        QStringList env = QProcess::systemEnvironment();
        env += environment;
        p.setEnvironment(env);
    }
    p.start(binaryPath(QStringLiteral("velmo-cli")), args);
    CliResult run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}
