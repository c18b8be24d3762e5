// Inputs that once crashed, hung or leaked in a fuzz target are kept under
// tests/robust/crashes/TARGET/ and replayed here through the target's entry point; under the
// sanitizer build any relapse fails the test.
#include "FuzzEntries.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(CrashReplay, KeptInputsRunClean)
{
    ensureQtApp();
    const QDir crashes(QStringLiteral(VELMO_SOURCE_DIR "/tests/robust/crashes"));
    int replayed = 0;
    for (const QString &target : crashes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const FuzzEntry entry = fuzzEntry(target.toLatin1().constData());
        ASSERT_NE(entry, nullptr) << "no fuzz target " << qPrintable(target);
        const QDir inputs(crashes.filePath(target));
        for (const QString &name : inputs.entryList(QDir::Files)) {
            QFile f(inputs.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            SCOPED_TRACE(qPrintable(target + QLatin1Char('/') + name));
            EXPECT_EQ(entry(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
            ++replayed;
        }
    }
    if (replayed == 0)
        GTEST_SKIP() << "no kept inputs";
}
