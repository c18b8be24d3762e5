#pragma once
// The tables of a QCOW file (versions 1 to 3) checked against the file's size before libqcow reads
// it. libqcow sizes a cluster's buffer by what is left of the file but copies a whole cluster out
// of it, so a cluster that runs past the file's end must never reach it: the disk bytes it holds
// read as failed instead, and the rest of the image stays readable.
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class QIODevice;

struct QcowLayout {
    QString fault; // why the image cannot be read at all; empty when it can
    // Disk byte ranges [begin, end) whose clusters or tables lie past the file's end, ascending,
    // adjacent ones merged.
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;
};

// Reads the header, the L1 table and every L2 table it names (each once) from `file`.
QcowLayout checkQcowLayout(QIODevice &file);
