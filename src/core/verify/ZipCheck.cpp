// ZIP (and the Office Open XML files built on it): the end record and central directory
// (ZIP64 too), each member's local header, and each stored or deflated member's CRC-32 over its
// bytes inflated by zlib through a fixed window.
#include "verify/FormatChecks.h"
#include "verify/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace verify {
namespace {

constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kMaxComment = 0xFFFF;

struct Directory {
    uint64_t offset = 0, size = 0, entries = 0;
    uint64_t endAt = 0;  // the end record (or the ZIP64 end record) that names it
};

struct Member {
    uint64_t local = 0, packed = 0, unpacked = 0;
    uint32_t crc = 0, method = 0, flags = 0;
    QByteArray name;
};

// The end-of-central-directory record searched backwards from the end; false when there is none.
bool findEnd(const ByteView &v, uint64_t *at)
{
    if (v.size() < kEndRecord)
        return false;
    const uint64_t last = v.size() - kEndRecord;
    const uint64_t first = last > kMaxComment ? last - kMaxComment : 0;
    for (uint64_t pos = last + 1; pos-- > first;) {
        if (v.equals(pos, "PK\5\6", 4) && pos + kEndRecord + v.u16(pos + 20) == v.size()) {
            *at = pos;
            return true;
        }
    }
    return false;
}

Directory readDirectory(const ByteView &v, uint64_t end)
{
    Directory d{v.u32(end + 16), v.u32(end + 12), v.u16(end + 10), end};
    const bool zip64 = d.offset == 0xFFFFFFFFu || d.size == 0xFFFFFFFFu || d.entries == 0xFFFF;
    if (zip64 && end >= 20 && v.equals(end - 20, "PK\6\7", 4)) {
        const uint64_t record = v.u64(end - 20 + 8);
        if (v.equals(record, "PK\6\6", 4)) {
            d = {v.u64(record + 48), v.u64(record + 40), v.u64(record + 32), record};
        }
    }
    return d;
}

// The ZIP64 extra field replaces the fields stored as all ones, in this order.
void applyZip64(const ByteView &extra, Member *m)
{
    uint64_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint32_t id = extra.u16(pos), length = extra.u16(pos + 2);
        if (id == 0x0001) {
            uint64_t at = pos + 4;
            if (m->unpacked == 0xFFFFFFFFu) { m->unpacked = extra.u64(at); at += 8; }
            if (m->packed == 0xFFFFFFFFu) { m->packed = extra.u64(at); at += 8; }
            if (m->local == 0xFFFFFFFFu) m->local = extra.u64(at);
            return;
        }
        pos += 4 + uint64_t(length);
    }
}

// Reads the central directory; returns the offset where it stops making sense, or 0.
uint64_t readMembers(const ByteView &v, const Directory &d, std::vector<Member> *members)
{
    uint64_t pos = d.offset;
    for (uint64_t i = 0; i < d.entries; ++i) {
        if (!v.equals(pos, "PK\1\2", 4) || !v.has(pos, 46))
            return pos;
        Member m;
        m.flags = v.u16(pos + 8);
        m.method = v.u16(pos + 10);
        m.crc = v.u32(pos + 16);
        m.packed = v.u32(pos + 20);
        m.unpacked = v.u32(pos + 24);
        m.local = v.u32(pos + 42);
        const uint64_t nameLength = v.u16(pos + 28), extraLength = v.u16(pos + 30), commentLength = v.u16(pos + 32);
        const ByteView name = v.sub(pos + 46, nameLength);
        m.name = QByteArray(reinterpret_cast<const char *>(name.data()), int(name.size()));
        applyZip64(v.sub(pos + 46 + nameLength, extraLength), &m);
        members->push_back(m);
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return 0;
}

// The CRC-32 of a member's bytes, inflated when deflated. Returns the file offset where the data
// fails (bad stream, wrong length or CRC), or 0.
uint64_t checkMemberData(const ByteView &v, const Member &m, uint64_t data)
{
    const ByteView packed = v.sub(data, m.packed);
    if (m.method == 0)
        return m.packed == m.unpacked && crc32Of(v, data, m.packed) == m.crc ? 0 : data;
    const Inflated inflated = inflateView(packed, -MAX_WBITS);
    if (!inflated.complete)
        return data + inflated.consumed;
    return (inflated.produced == m.unpacked && inflated.crc == m.crc) ? 0 : data + inflated.consumed;
}

// One member: its local header where the directory says, its data inside the file after the
// member before it (`*used`: where that one ended; so no byte is inflated twice), its CRC.
uint64_t checkMember(const ByteView &v, const Member &m, uint64_t directoryAt, uint64_t *used)
{
    if (m.local < *used || !v.equals(m.local, "PK\3\4", 4))
        return m.local;
    const uint64_t data = m.local + 30 + v.u16(m.local + 26) + v.u16(m.local + 28);
    if (data > directoryAt || m.packed > directoryAt - data)
        return m.local;
    *used = data + m.packed;
    const bool encrypted = m.flags & 1;
    if (encrypted || (m.method != 0 && m.method != 8))
        return 0; // its bytes cannot be checked here; the layout held
    return checkMemberData(v, m, data);
}

QString officeType(const std::vector<Member> &members)
{
    bool contentTypes = false;
    QString type;
    for (const Member &m : members) {
        contentTypes = contentTypes || m.name == "[Content_Types].xml";
        if (m.name.startsWith("word/"))
            type = QStringLiteral("DOCX");
        else if (m.name.startsWith("xl/"))
            type = QStringLiteral("XLSX");
        else if (m.name.startsWith("ppt/"))
            type = QStringLiteral("PPTX");
    }
    return contentTypes ? type : QString();
}

} // namespace

Check checkZip(const ByteView &v)
{
    uint64_t end = 0;
    if (!findEnd(v, &end))
        return Check::brokenAt(v.size()); // cut before its end record
    const Directory d = readDirectory(v, end);
    if (d.offset > d.endAt || d.size > d.endAt - d.offset || d.entries > d.size / 46)
        return Check::brokenAt(d.offset < v.size() ? d.offset : end);
    std::vector<Member> members;
    if (const uint64_t bad = readMembers(v, d, &members))
        return Check::brokenAt(bad);
    Check result;
    result.type = officeType(members);
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.local < b.local; });
    uint64_t used = 0;
    for (const Member &m : members) {
        if (const uint64_t bad = checkMember(v, m, d.offset, &used)) {
            Check broken = Check::brokenAt(bad);
            broken.type = result.type;
            return broken;
        }
    }
    return result;
}

} // namespace verify
