#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

QString fixturePath(const QString &name)
{
    return QStringLiteral(VELMO_FIXTURE_DIR "/") + name;
}

QString binaryPath(const QString &name)
{
    return QStringLiteral(VELMO_BIN_DIR "/") + name;
}

void ensureQtApp()
{
    static int argc = 1;
    static char name[] = "velmo-tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

bool FaultyPlatform::readAt(int handle, uint64_t offset, void *buffer, size_t length)
{
    ++readCalls;
    for (const auto &f : failures)
        if (offset < f.first + f.second && f.first < offset + length)
            return false;
    return LinuxPlatform::readAt(handle, offset, buffer, length);
}

TempDisk::TempDisk(const QByteArray &bytes)
{
    path_ = QDir::tempPath() + QStringLiteral("/velmo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
            QStringLiteral(".img");
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

TempDisk::~TempDisk()
{
    QFile::remove(path_);
}

TestEngine::TestEngine(const QStringList &disks) : platform((ensureQtApp(), disks)), r(platform, ui) {}

QString sha256OfFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}
