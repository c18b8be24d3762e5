#pragma once
// Verdicts on file rows: a row's bytes are written to a working file, then judged by content
// (see verify/Verdict.h); the verdict shows in the tree's column 10.
#include "tree/Node.h"
#include "verify/Verdict.h"

#include <QList>
#include <QString>

struct Recovery;

// The file rows checked without being asked (deleted files, under "删除过的文件" or
// "丢失路径的目录", and files found by content), or with `all` every file row of the tree.
QList<Node> rowsToCheck(Recovery &r, bool all);
// `item` itself when it is a file row, else the file rows below it (verdict or not).
QList<Node> filesBelow(Node item);

// Writes the content of file row `item` to the new file `target` (NTFS, FAT/exFAT or found by
// content); `hints` gets what the tree already knows (found only in part, clusters taken by a
// live file). False when nothing could be written.
bool extractRowContent(Recovery &r, Node item, const QString &target, VerifyHints &hints);

// Sets the verdict column of `item`.
void showVerdict(Recovery &r, Node item, const Verdict &verdict);

// Shows the preview of file row `item` written to `target`, with its verdict (judged from those
// bytes when the row has none yet) in the verdict column and the status bar.
void showPreviewWithVerdict(Recovery &r, Node item, const QString &target, const QString &ext);

// Checks `rows` one after another (extract, judge, show), working files in `workFolder`; the
// progress goes to the user interface. Returns how many were checked.
int checkRowsNow(Recovery &r, const QList<Node> &rows, const QString &workFolder);
