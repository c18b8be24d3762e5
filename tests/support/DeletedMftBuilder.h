#pragma once
// Synthetic $MFT regions for the deleted-file tests: 1024-byte records with $STANDARD_INFORMATION,
// $FILE_NAME and $DATA, update sequence applied as on disk, laid out one after the other.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

struct SyntheticRecord {
    uint32_t number = 0;
    uint16_t flags = 1;        // 0 deleted file, 1 file, 2 deleted folder, 3 folder
    uint32_t parent = 5;
    QString name;
    bool dosNameFirst = false; // a DOS $FILE_NAME ("SHORT~1") comes before the long one
    bool withFileName = true;
    int64_t size = 0;          // $DATA size; resident unless nonResident
    bool nonResident = false;  // one cluster at LCN 16, `size` as the real size
    QByteArray residentData;   // resident $DATA value (size taken from it when not empty)
    int paddingBytes = 0;      // an extra attribute of this many bytes before $FILE_NAME (moves it)
    uint16_t usn = 0x0007;
};

// A record with the fields most tests set; the rest keep their defaults.
SyntheticRecord syntheticRecord(uint32_t number, uint16_t flags, uint32_t parent, const QString &name,
                                int64_t size = 0);

// One record image with its sector ends replaced by the USN (the true bytes saved at 0x32/0x34).
QByteArray buildMftRecord(const SyntheticRecord &record);

// A region of `count` records; records not given are zero-filled (not "FILE").
QByteArray buildMftRegion(const QList<SyntheticRecord> &records, int count);

// The records of an NTFS volume skeleton: 0 ($MFT, in use), 1..4 system files, 5 the root folder.
QList<SyntheticRecord> systemRecords();
