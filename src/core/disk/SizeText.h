#pragma once
#include <QString>
#include <cstdint>

// Readable size of a sector count: "1024.00MB", "1.00GB", "2.00TB".
QString SectorsToText(uint64_t sectors);
// Readable size of a byte count: "1023B", "1.00KB" ... "TB"; empty from 2^50 bytes on.
QString BytesToText(uint64_t bytes);
