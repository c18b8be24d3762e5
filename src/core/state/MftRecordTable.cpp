#include "state/MftRecordTable.h"

#include "ntfs/FileName.h"
#include "util/ByteView.h"
#include "util/HeapReserve.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr size_t kFirstNameUnits = size_t(1) << 16;
constexpr qsizetype kLongestName = 0xFFFF; // its length is one unit

template <class T>
T *allocateZeroed(size_t count)
{
    auto *block = static_cast<T *>(allocateLargeBlock(count * sizeof(T)));
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

MftRecordTable::~MftRecordTable() { clear(); }

void MftRecordTable::clear()
{
    static_assert(std::is_trivially_destructible<MftRecordInfo>::value, "entries are freed as one block");
    freeLargeBlock(entries_, size_t(capacity_) * sizeof(MftRecordInfo));
    freeLargeBlock(names_, namesCapacity_ * sizeof(char16_t));
    entries_ = nullptr;
    names_ = nullptr;
    size_ = capacity_ = 0;
    namesUsed_ = namesCapacity_ = 0;
    model_ = nullptr;
}

void MftRecordTable::resize(int n)
{
    n = std::max(n, 0);
    if (n > capacity_) {
        // Grown one entry at a time (a loaded scan), the capacity doubles.
        const int capacity =
            size_ == 0 ? n : std::max(n, int(std::min<int64_t>(int64_t(capacity_) * 2, INT_MAX)));
        MftRecordInfo *entries = allocateZeroed<MftRecordInfo>(size_t(capacity));
        if (size_ > 0)
            std::memcpy(static_cast<void *>(entries), entries_, size_t(size_) * sizeof(MftRecordInfo));
        freeLargeBlock(entries_, size_t(capacity_) * sizeof(MftRecordInfo));
        entries_ = entries;
        capacity_ = capacity;
    }
    for (int i = size_; i < n; ++i)
        new (&entries_[i]) MftRecordInfo();
    size_ = n;
}

QStringView MftRecordTable::nameView(int i) const
{
    const uint64_t at = entries_[i].nameAt;
    if (at == 0)
        return {};
    return QStringView(names_ + at + 1, qsizetype(names_[at]));
}

char16_t *MftRecordTable::nameRoom(size_t units)
{
    if (namesUsed_ == 0)
        namesUsed_ = 1;
    if (namesUsed_ + units > namesCapacity_) {
        const size_t capacity = std::max({namesCapacity_ * 2, kFirstNameUnits, namesUsed_ + units});
        char16_t *names = allocateZeroed<char16_t>(capacity);
        if (names_)
            std::memcpy(names, names_, namesUsed_ * sizeof(char16_t));
        freeLargeBlock(names_, namesCapacity_ * sizeof(char16_t));
        names_ = names;
        namesCapacity_ = capacity;
    }
    return names_ + namesUsed_;
}

void MftRecordTable::setName(int i, QStringView name)
{
    const size_t length = size_t(std::min<qsizetype>(name.size(), kLongestName));
    if (length == 0) {
        entries_[i].nameAt = 0;
        return;
    }
    std::memcpy(nameRoom(length + 1) + 1, name.utf16(), length * sizeof(char16_t));
    keepName(i, length);
}

void MftRecordTable::setNameFrom(int i, const ByteView &record, size_t valuePos)
{
    const int length = record.u8(valuePos + kFnNameLength);
    if (length == 0) {
        entries_[i].nameAt = 0;
        return;
    }
    keepName(i, size_t(readNtfsNameUnits(record, valuePos + kFnName, length, nameRoom(size_t(length) + 1) + 1)));
}

void MftRecordTable::keepName(int i, size_t units)
{
    if (units == 0) {
        entries_[i].nameAt = 0;
        return;
    }
    names_[namesUsed_] = char16_t(units);
    entries_[i].nameAt = namesUsed_;
    namesUsed_ += units + 1;
}

Node MftRecordTable::item(int i) const
{
    const uint32_t id = entries_[i].itemId;
    return id == Node::kNone || !model_ ? Node() : Node(model_, id);
}

void MftRecordTable::setItem(int i, Node item)
{
    if (!item) {
        entries_[i].itemId = Node::kNone;
        return;
    }
    model_ = item.model();
    entries_[i].itemId = item.id();
}
