#include "fat/FatDirEntry.h"

#include <QTextCodec>
#include <algorithm>
#include <vector>

namespace {

constexpr size_t kEntry = 32;
constexpr int kMaxLongEntries = 20; // 255 characters
constexpr uint8_t kLastLongEntry = 0x40;

// The 13 UTF-16 units of one long-name entry.
const size_t kLongNameUnits[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

QString gbk(const QByteArray &bytes)
{
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

QByteArray trimmedField(const ByteView &e, size_t from, size_t length)
{
    QByteArray out;
    for (size_t i = 0; i < length; ++i)
        out.append(char(e.u8(from + i)));
    while (out.endsWith(' '))
        out.chop(1);
    return out;
}

// Long-name entries collected before a short entry (in disk order: last part first).
struct LongNameSet {
    std::vector<size_t> entries; // offsets in the directory
    uint8_t checksum = 0;
    bool deleted = false;
    int expected = 0;            // live sets: the count the first entry announces

    void clear() { entries.clear(); expected = 0; }
};

bool isLongNameEntry(const ByteView &e) { return (e.u8(11) & 0x3F) == kFatLongNameAttr; }

void addLongEntry(LongNameSet &set, const ByteView &e, size_t at, bool deleted)
{
    const uint8_t order = e.u8(0);
    const bool startsSet = deleted ? (set.entries.empty() || !set.deleted || e.u8(13) != set.checksum)
                                   : (order & kLastLongEntry) != 0;
    if (startsSet) {
        set.clear();
        set.deleted = deleted;
        set.checksum = e.u8(13);
        set.expected = deleted ? 0 : (order & 0x1F);
    } else if (set.entries.empty() || set.deleted != deleted || e.u8(13) != set.checksum ||
               (!deleted && (order & 0x1F) != set.expected - int(set.entries.size()))) {
        set.clear(); // a broken set: its short entry keeps its 8.3 name
        return;
    }
    if (int(set.entries.size()) >= kMaxLongEntries) {
        set.clear();
        return;
    }
    set.entries.push_back(at);
}

QString longNameText(const LongNameSet &set, const ByteView &dir)
{
    QString name;
    for (auto it = set.entries.rbegin(); it != set.entries.rend(); ++it) {
        const ByteView e = dir.sub(*it, kEntry);
        for (size_t unit : kLongNameUnits) {
            const uint16_t u = e.u16(unit);
            if (u == 0x0000)
                return name;
            name.append(QChar(u));
        }
    }
    return name;
}

// Checksum of a deleted short entry whose first byte was `first` before it became 0xE5.
uint8_t checksumWithFirst(const ByteView &shortEntry, uint8_t first)
{
    uint8_t bytes[11];
    for (size_t i = 0; i < 11; ++i)
        bytes[i] = shortEntry.u8(i);
    bytes[0] = first;
    return shortNameChecksum(ByteView(bytes, sizeof bytes));
}

// Whether a deleted set belongs to its deleted short entry. The deletion overwrote the short
// name's first byte, so the checksum is tried with the bytes that byte can have been: the long
// name's first character in upper case, its OEM (GBK) lead byte, or "_" (no OEM equivalent).
bool deletedSetMatches(const LongNameSet &set, const ByteView &shortEntry, const QString &longName)
{
    if (longName.isEmpty())
        return false;
    const QChar c = longName.at(0);
    std::vector<uint8_t> firsts{uint8_t('_')};
    if (c.unicode() < 0x80)
        firsts.push_back(uint8_t(c.toUpper().unicode()));
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    if (codec && c.unicode() >= 0x80) {
        const QByteArray oem = codec->fromUnicode(QString(c));
        if (!oem.isEmpty())
            firsts.push_back(uint8_t(oem[0]));
    }
    for (uint8_t first : firsts)
        if (checksumWithFirst(shortEntry, first == kFatDeletedMark ? 0x05 : first) == set.checksum)
            return true;
    return false;
}

// The long name of a complete set that belongs to `shortEntry`, else empty.
QString longNameOf(const LongNameSet &set, const ByteView &dir, const ByteView &shortEntry)
{
    if (set.entries.empty())
        return {};
    if (set.deleted) {
        const QString name = longNameText(set, dir);
        return deletedSetMatches(set, shortEntry, name) ? name : QString();
    }
    if (set.checksum != shortNameChecksum(shortEntry) || int(set.entries.size()) != set.expected)
        return {};
    return longNameText(set, dir);
}

} // namespace

uint8_t shortNameChecksum(const ByteView &entry)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) ? 0x80 : 0) + (sum >> 1) + entry.u8(i));
    return sum;
}

QString shortEntryName(const ByteView &e, bool deleted)
{
    QByteArray base = trimmedField(e, 0, 8);
    const QByteArray ext = trimmedField(e, 8, 3);
    if (!base.isEmpty() && uint8_t(base[0]) == 0x05)
        base[0] = char(0xE5);
    const uint8_t caseFlags = e.u8(12);
    QString name = gbk(deleted ? base.mid(1) : base);
    if (caseFlags & 0x08)
        name = name.toLower();
    if (deleted)
        name.prepend(QLatin1Char('_'));
    if (!ext.isEmpty()) {
        const QString extText = gbk(ext);
        name += QLatin1Char('.') + ((caseFlags & 0x10) ? extText.toLower() : extText);
    }
    return name;
}

FatStamp dosStamp(uint16_t date, uint16_t time)
{
    FatStamp s;
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    if (date == 0 || month < 1 || month > 12 || day < 1)
        return s;
    s.year = 1980 + (date >> 9);
    s.month = month;
    s.day = day;
    s.hour = std::min(time >> 11, 23);
    s.minute = std::min((time >> 5) & 0x3F, 59);
    s.second = std::min((time & 0x1F) * 2, 59);
    return s;
}

std::vector<FatEntry> decodeFatDirectory(const ByteView &dir, bool withDeleted, bool highClusterWord,
                                         const std::function<uint64_t(size_t)> &diskOffsetOf)
{
    std::vector<FatEntry> out;
    LongNameSet set;
    for (size_t at = 0; dir.has(at, kEntry); at += kEntry) {
        const ByteView e = dir.sub(at, kEntry);
        const uint8_t first = e.u8(0);
        if (first == 0x00)
            break;
        const bool deleted = first == kFatDeletedMark;
        if (isLongNameEntry(e)) {
            addLongEntry(set, e, at, deleted);
            continue;
        }
        const uint8_t attr = e.u8(11);
        const bool dotEntry = first == '.' && !deleted;
        if ((attr & kFatVolumeAttr) || dotEntry || (deleted && !withDeleted)) {
            set.clear();
            continue;
        }
        FatEntry f;
        f.deleted = deleted;
        if (set.deleted == deleted)
            f.name = longNameOf(set, dir, e);
        f.longName = !f.name.isEmpty();
        if (!f.longName)
            f.name = shortEntryName(e, deleted);
        set.clear();
        f.attributes = attr;
        f.directory = (attr & kFatDirectoryAttr) != 0;
        f.firstCluster = (highClusterWord ? uint32_t(e.u16(20)) << 16 : 0) | e.u16(26);
        f.size = f.directory ? 0 : e.u32(28);
        f.validSize = f.size;
        f.created = dosStamp(e.u16(16), e.u16(14));
        f.modified = dosStamp(e.u16(24), e.u16(22));
        f.accessed = dosStamp(e.u16(18), 0);
        f.entryOffset = diskOffsetOf(at);
        out.push_back(f);
    }
    return out;
}
