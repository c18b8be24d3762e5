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

bool isLongNameEntry(const ByteView &e) { return (e.u8(11) & 0x3F) == kFatLongNameAttr; }

// Whether a long-name entry holds the end of its name (a 0x0000 unit): the last part of a set.
bool endsName(const ByteView &e)
{
    for (size_t unit : kLongNameUnits)
        if (e.u16(unit) == 0x0000)
            return true;
    return false;
}

// The long-name entries that belong, by their place, to the short entry at `at`: the entries
// right before it, nearest first (the first part of the name first). A live set is whole when
// its ordinals count up from 1 to the entry marked last. A deleted set lost its ordinals to the
// 0xE5 mark: it runs over the deleted entries of one checksum up to the entry that ends the name
// (a name of exactly 13 units per entry: as far as the run goes), at most 20 entries. Empty when
// no whole set stands there.
std::vector<size_t> setBefore(const ByteView &dir, size_t at, bool deleted)
{
    std::vector<size_t> set;
    uint8_t checksum = 0;
    for (size_t k = 1; k <= size_t(kMaxLongEntries) && at >= k * kEntry; ++k) {
        const size_t where = at - k * kEntry;
        const ByteView e = dir.sub(where, kEntry);
        const uint8_t order = e.u8(0);
        if (!isLongNameEntry(e) || (order == kFatDeletedMark) != deleted || (k > 1 && e.u8(13) != checksum))
            break;
        if (!deleted && (order & 0x1F) != k)
            return {};
        checksum = e.u8(13);
        set.push_back(where);
        if (deleted ? endsName(e) : (order & kLastLongEntry) != 0)
            return set;
    }
    return deleted ? set : std::vector<size_t>{};
}

// The name held by a set (nearest entry first), up to its 0x0000 unit.
QString longNameText(const std::vector<size_t> &set, const ByteView &dir)
{
    QString name;
    for (size_t at : set) {
        const ByteView e = dir.sub(at, kEntry);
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

// Whether a deleted set (checksum `checksum`) belongs to its deleted short entry. The deletion
// overwrote the short name's first byte, so the checksum is tried with the bytes that byte can
// have been: the first character of the long name that a short name keeps (leading dots and
// blanks are left out of short names) in upper case, its OEM (GBK) lead byte, or "_" (no OEM
// equivalent).
bool deletedSetMatches(uint8_t checksum, const ByteView &shortEntry, const QString &longName)
{
    int first = 0;
    while (first < longName.size() && (longName.at(first) == QLatin1Char('.') || longName.at(first) == QLatin1Char(' ')))
        ++first;
    if (first == longName.size())
        return false;
    const QChar c = longName.at(first).toUpper();
    std::vector<uint8_t> firsts{uint8_t('_')};
    if (c.unicode() < 0x80)
        firsts.push_back(uint8_t(c.unicode()));
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    if (codec && c.unicode() >= 0x80) {
        const QByteArray oem = codec->fromUnicode(QString(c));
        if (!oem.isEmpty())
            firsts.push_back(uint8_t(oem[0]));
    }
    for (uint8_t b : firsts)
        if (checksumWithFirst(shortEntry, b == kFatDeletedMark ? 0x05 : b) == checksum)
            return true;
    return false;
}

// The long name that belongs to the short entry at `at`, else empty.
QString longNameOf(const ByteView &dir, size_t at, bool deleted)
{
    const std::vector<size_t> set = setBefore(dir, at, deleted);
    if (set.empty())
        return {};
    const ByteView shortEntry = dir.sub(at, kEntry);
    const uint8_t checksum = dir.u8(set.front() + 13);
    const QString name = longNameText(set, dir);
    if (deleted)
        return deletedSetMatches(checksum, shortEntry, name) ? name : QString();
    return checksum == shortNameChecksum(shortEntry) ? name : QString();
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
    for (size_t at = 0; dir.has(at, kEntry); at += kEntry) {
        const ByteView e = dir.sub(at, kEntry);
        const uint8_t first = e.u8(0);
        if (first == 0x00)
            break;
        const bool deleted = first == kFatDeletedMark;
        if (isLongNameEntry(e))
            continue;
        const uint8_t attr = e.u8(11);
        const bool dotEntry = first == '.' && !deleted;
        if ((attr & kFatVolumeAttr) || dotEntry || (deleted && !withDeleted))
            continue;
        FatEntry f;
        f.deleted = deleted;
        f.name = longNameOf(dir, at, deleted);
        f.longName = !f.name.isEmpty();
        if (!f.longName)
            f.name = shortEntryName(e, deleted);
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

OpenLongNameSet openSetAtEnd(const ByteView &cluster)
{
    OpenLongNameSet open;
    for (size_t at = cluster.size() / kEntry * kEntry; at >= kEntry && open.entries < kMaxLongEntries; at -= kEntry) {
        const ByteView e = cluster.sub(at - kEntry, kEntry);
        const bool deleted = e.u8(0) == kFatDeletedMark;
        if (!isLongNameEntry(e) || e.u8(0) == 0x00 ||
            (open.entries > 0 && (e.u8(13) != open.checksum || deleted != open.deleted)))
            break;
        open.checksum = e.u8(13);
        open.deleted = deleted;
        ++open.entries;
    }
    return open;
}

bool closesOpenSet(const ByteView &cluster, const OpenLongNameSet &open)
{
    if (open.entries == 0)
        return false;
    for (size_t at = 0, n = size_t(open.entries); cluster.has(at, kEntry) && n <= size_t(kMaxLongEntries); at += kEntry) {
        const ByteView e = cluster.sub(at, kEntry);
        const bool deleted = e.u8(0) == kFatDeletedMark;
        if (e.u8(0) == 0x00 || deleted != open.deleted)
            return false;
        if (!isLongNameEntry(e))
            return (e.u8(11) & 0xC0) == 0 && (deleted || shortNameChecksum(e) == open.checksum);
        if (e.u8(13) != open.checksum)
            return false;
        ++n;
    }
    return false;
}
