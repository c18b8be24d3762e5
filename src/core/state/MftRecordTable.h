#pragma once
// What the deleted-file scan remembers of every MFT record, by record number.
#include "tree/Node.h"

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>

class ByteView;

// One record's entry. Its name and its row are kept through the table (name(), item()).
struct MftRecordInfo {
    int32_t flags = -1;         // -1 until read; else the record header flags
    uint32_t parentRecord = 0;  // low 32 bits of the $FILE_NAME parent reference
    int64_t size = 0;           // $DATA size
    uint64_t created = 0;       // $STANDARD_INFORMATION creation time (FILETIME), 0 when none
    uint64_t modified = 0;      // $STANDARD_INFORMATION modification time (FILETIME), 0 when none
    uint64_t accessed = 0;      // $STANDARD_INFORMATION access time (FILETIME), 0 when none
    uint64_t nameAt = 0;        // where the table holds its $FILE_NAME name; 0: none
    uint32_t itemId = Node::kNone; // its row in the table's model
};

// The entries by record number. A million of them are made at once: they lie in one block the
// system fills with zeros as it is first touched (on huge pages where it can), and their names
// in one growing array, so a scan makes no allocation per record and frees them at once.
class MftRecordTable {
public:
    MftRecordTable() = default;
    ~MftRecordTable();
    MftRecordTable(const MftRecordTable &) = delete;
    MftRecordTable &operator=(const MftRecordTable &) = delete;

    int size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    MftRecordInfo &operator[](int i) { return entries_[i]; }
    const MftRecordInfo &operator[](int i) const { return entries_[i]; }

    // No entries; the memory is given back.
    void clear();
    // `n` entries: those below the current size kept, the others unread (flags -1, no name, no
    // row). Throws std::bad_alloc when there is no memory for them.
    void resize(int n);

    // Entry i's name: empty when it has none. The view stays valid until the next name is set.
    bool hasName(int i) const { return entries_[i].nameAt != 0; }
    QStringView nameView(int i) const;
    QString name(int i) const { return nameView(i).toString(); }
    // An empty name leaves the entry without one.
    void setName(int i, QStringView name);
    // The name of the $FILE_NAME value at `valuePos` of a record, by the record-name rule of
    // readNtfsName (length 0: no name).
    void setNameFrom(int i, const ByteView &record, size_t valuePos);

    Node item(int i) const;
    void setItem(int i, Node item);

private:
    MftRecordInfo *entries_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
    // Names one after the other, each its length then its UTF-16 units; unit 0 is unused so
    // that position 0 means "no name".
    char16_t *names_ = nullptr;
    size_t namesUsed_ = 0;
    size_t namesCapacity_ = 0;
    NodeModel *model_ = nullptr; // the model of the rows set

    // Room for `units` more units of names.
    char16_t *nameRoom(size_t units);
    // Makes the `units` units written after the length slot at nameRoom's start entry i's name
    // (none when `units` is 0).
    void keepName(int i, size_t units);
};
