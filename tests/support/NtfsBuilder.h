#pragma once
// Byte-level builders of NTFS structures for tests: MFT records with their attributes, $FILE_NAME
// values, run lists, index entries, index roots, index records and boot sectors. Records and
// index records come out as they lie on disk (update sequence written into the sector ends).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace ntfsb {

void put16(QByteArray &b, int at, uint16_t v);
void put32(QByteArray &b, int at, uint32_t v);
void put64(QByteArray &b, int at, uint64_t v);
void putBytes(QByteArray &b, int at, const QByteArray &bytes);
QByteArray utf16(const QString &text);

// $FILE_NAME value (also the key of an index entry).
struct FileNameSpec {
    uint32_t parent = 5;
    QString name;
    uint8_t nameSpace = 1; // 0 POSIX, 1 Win32, 2 DOS, 3 Win32+DOS
    uint64_t created = 0;
    uint64_t accessed = 0;
    uint64_t realSize = 0;
    int nameLengthOverride = -1; // write another length byte than the name's
};
QByteArray fileNameValue(const FileNameSpec &fields);

// One run: `length` clusters at `delta` clusters from the previous run (the first from 0), with
// the given field sizes (0 = smallest that holds the value). offsetBytes -1 = sparse run.
struct RunSpec {
    uint64_t length = 0;
    int64_t delta = 0;
    int lengthBytes = 0;
    int offsetBytes = 0;
};
QByteArray runList(const std::vector<RunSpec> &runs, bool terminate = true);

// Index entries.
QByteArray indexEntry(uint32_t child, const FileNameSpec &key);
QByteArray indexEndEntry();
// $INDEX_ROOT value holding `entries` (an end entry is appended).
QByteArray indexRootValue(const std::vector<QByteArray> &entries, bool hasSubnodes = false);
// 4096-byte index record on disk holding `entries` (an end entry appended), USN `usn`.
QByteArray indexRecord(const std::vector<QByteArray> &entries, uint16_t usn = 0x0003, uint64_t vcn = 0);

// $ATTRIBUTE_LIST value: entries {type, record}.
QByteArray attributeListValue(const std::vector<std::pair<uint32_t, uint32_t>> &entries);

// An MFT record under construction.
class RecordBuilder {
public:
    RecordBuilder(uint32_t number, uint16_t flags, uint16_t usn = 0x0002);

    RecordBuilder &firstAttributeAt(int offset); // before any attribute is added (default 0x38)
    RecordBuilder &extensionOf(uint32_t base);   // an extension record: base reference to `base`
    RecordBuilder &resident(uint32_t type, const QByteArray &value);
    RecordBuilder &nonResident(uint32_t type, const QByteArray &runs, uint64_t realSize);
    RecordBuilder &standardInformation();
    RecordBuilder &fileName(const FileNameSpec &fields);
    // An attribute of an uninterpreted type (0x40) taking exactly `length` bytes (multiple of 8, >= 24).
    RecordBuilder &filler(int length);
    RecordBuilder &raw(const QByteArray &attribute); // warns when the record would overflow
    RecordBuilder &end();

    int nextOffset() const { return pos_; }
    // The record as the engine sees it after the update sequence is applied.
    QByteArray image() const;
    // The record as it lies on disk: USN in the sector ends, true bytes in the array.
    QByteArray onDisk() const;

private:
    QByteArray bytes_;
    int pos_ = 0x38;
    bool ended_ = false;
    uint16_t usn_;
};

// Writes the update sequence of an image (1024-byte MFT record or 4096-byte index record): the
// true sector-end bytes go to the array, the USN into the sector ends.
QByteArray withUpdateSequence(const QByteArray &image, uint16_t usn, int arrayOffset);

// NTFS boot sector: EB 52 90 "NTFS    ", spc at 13, $MFT cluster at 48, 55 AA.
QByteArray bootSector(uint8_t sectorsPerCluster, uint64_t mftCluster, uint64_t totalSectors = 0);

// A disk image in memory: bytes placed at 512-byte sectors, grown as needed.
class DiskImage {
public:
    explicit DiskImage(uint64_t sectors = 0);
    void put(uint64_t sector, const QByteArray &bytes);
    const QByteArray &bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

} // namespace ntfsb
