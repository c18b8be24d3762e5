#pragma once
// A file's verdict: whether its bytes hold a whole, sound file of the type they start as.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct Verdict {
    enum Kind {
        None,        // no check applies (type not recognised, or the file could not be read)
        Ok,          // the content checks out
        Damaged,     // the structure fails at `offset`
        Partial,     // only part of the file was found (said by the caller)
        Overwritten  // its clusters are in use by a live file (said by the caller)
    };
    Kind kind = None;
    // Damaged: where and how it breaks ("JPEG 数据在 61% 处中断"). None: why nothing was checked
    // when the file could not be read. Empty otherwise.
    QString detail;
    // Damaged: the byte offset in the file where the structure fails, -1 when not known.
    qint64 offset = -1;
    // The type recognised by content ("JPEG", "DOCX", "文本" ...), empty when none.
    QString type;
};

// What the caller knows beyond the bytes: the file was found only in part (carved without its
// end, bytes that could not be read), or its clusters now belong to a live file. Either one
// decides the verdict without looking at the content; overwritten wins over partial.
struct VerifyHints {
    bool partial = false;
    bool overwritten = false;
};

// The verdict on a file's bytes, by content only (never by name).
Verdict verifyBytes(const QByteArray &bytes, VerifyHints hints = {});
Verdict verifyBytes(const char *data, qint64 size, VerifyHints hints = {});

// The verdict on the file at `path`. Files up to kVerifyReadCap are read into memory; larger
// ones are mapped read-only and checked in place (no copy of their bytes is made).
constexpr qint64 kVerifyReadCap = qint64(256) << 20;
Verdict verifyFile(const QString &path, VerifyHints hints = {});

// The text of the verdict column: 完好, 损坏:DETAIL, 部分, 可能已覆盖, or empty.
QString verdictText(const Verdict &verdict);
