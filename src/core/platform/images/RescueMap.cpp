#include "platform/images/RescueMap.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <algorithm>

RescueMap::RescueMap(uint64_t size) : size_(size)
{
    if (size_ > 0)
        starts_[0] = rescue::kNotTried;
    totals_[size_t(rescue::kNotTried)] = size_;
}

char RescueMap::statusAt(uint64_t pos) const
{
    if (pos >= size_ || starts_.empty())
        return 0;
    auto it = starts_.upper_bound(pos);
    --it;
    return it->second;
}

MapBlock RescueMap::blockAt(uint64_t pos) const
{
    if (pos >= size_ || starts_.empty())
        return {};
    auto next = starts_.upper_bound(pos);
    auto it = std::prev(next);
    const uint64_t end = next == starts_.end() ? size_ : next->first;
    return {it->first, end - it->first, it->second};
}

void RescueMap::set(uint64_t pos, uint64_t length, char status)
{
    if (pos >= size_ || length == 0)
        return;
    const uint64_t end = std::min(size_, pos + std::min(length, size_ - pos));
    const char after = end < size_ ? statusAt(end) : 0;
    for (uint64_t at = pos; at < end;) {
        const MapBlock b = blockAt(at);
        const uint64_t to = std::min(end, b.pos + b.size);
        totals_[size_t(uint8_t(b.status)) & 127] -= to - at;
        at = to;
    }
    totals_[size_t(uint8_t(status)) & 127] += end - pos;
    starts_.erase(starts_.lower_bound(pos), starts_.lower_bound(end));
    starts_[pos] = status;
    if (end < size_)
        starts_[end] = after;
    // Neighbours of the same status become one block.
    auto it = starts_.find(pos);
    if (it != starts_.begin() && std::prev(it)->second == status)
        it = std::prev(starts_.erase(it));
    auto next = std::next(it);
    if (next != starts_.end() && next->second == status)
        starts_.erase(next);
}

bool RescueMap::all(uint64_t pos, uint64_t length, char status) const
{
    if (pos >= size_ || length > size_ - pos)
        return false;
    const MapBlock b = blockAt(pos);
    return b.status == status && b.pos + b.size >= pos + length;
}

MapBlock RescueMap::nextWith(char status, uint64_t pos) const
{
    for (uint64_t at = pos; at < size_;) {
        const MapBlock b = blockAt(at);
        if (b.status == status)
            return {at, b.pos + b.size - at, status};
        at = b.pos + b.size;
    }
    return {};
}

MapBlock RescueMap::previousWith(char status, uint64_t end) const
{
    for (uint64_t at = std::min(end, size_); at > 0;) {
        const MapBlock b = blockAt(at - 1);
        if (b.status == status)
            return {b.pos, at - b.pos, status};
        at = b.pos;
    }
    return {};
}

std::vector<MapBlock> RescueMap::blocks() const
{
    std::vector<MapBlock> out;
    for (auto it = starts_.begin(); it != starts_.end(); ++it) {
        const auto next = std::next(it);
        out.push_back({it->first, (next == starts_.end() ? size_ : next->first) - it->first, it->second});
    }
    return out;
}

uint64_t RescueMap::bytesWith(char status) const
{
    return totals_[size_t(uint8_t(status)) & 127];
}

namespace {

QByteArray hex(uint64_t v)
{
    return "0x" + QByteArray::number(qulonglong(v), 16).toUpper().rightJustified(8, '0');
}

bool isStatus(char c)
{
    return c == rescue::kFinished || c == rescue::kBad || c == rescue::kNotScraped || c == rescue::kNotTrimmed ||
           c == rescue::kNotTried;
}

// A number as the format writes it: decimal, or hexadecimal after "0x".
bool number(const QByteArray &field, uint64_t &value)
{
    bool ok = false;
    value = field.startsWith("0x") || field.startsWith("0X") ? field.mid(2).toULongLong(&ok, 16)
                                                               : field.toULongLong(&ok, 10);
    return ok;
}

const char kScrapeComment[] = "# Failing reads spent scraping: ";
const char kRetryComment[] = "# Retry passes over bad sectors ended: ";

// The number after a comment's text when `line` is that comment.
bool commentNumber(const QByteArray &line, const char *comment, int &value)
{
    if (!line.startsWith(comment))
        return false;
    value = std::max(0, line.mid(int(qstrlen(comment))).trimmed().toInt());
    return true;
}

} // namespace

QByteArray RescueMap::text() const
{
    QByteArray out = "# Mapfile. Created by Velmo\n";
    out += kScrapeComment + QByteArray::number(scrapeFailures) + '\n';
    if (retryPasses > 0)
        out += kRetryComment + QByteArray::number(retryPasses) + '\n';
    out += "# current_pos  current_status  current_pass\n";
    out += hex(currentPos) + "     " + currentStatus + "               " + QByteArray::number(currentPass) + '\n';
    out += "#      pos        size  status\n";
    for (const MapBlock &b : blocks())
        out += hex(b.pos) + "  " + hex(b.size) + "  " + b.status + '\n';
    return out;
}

bool RescueMap::parse(const QByteArray &text, uint64_t size, RescueMap &map, QString &error)
{
    map = RescueMap();
    bool statusLine = false;
    uint64_t expect = 0;
    std::vector<MapBlock> blocks;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (commentNumber(line, kScrapeComment, map.scrapeFailures) ||
            commentNumber(line, kRetryComment, map.retryPasses))
            continue;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        const auto bad = [&](const char *why) {
            error = QStringLiteral("line %1: %2").arg(i + 1).arg(QLatin1String(why));
            return false;
        };
        if (!statusLine) {
            uint64_t pos = 0;
            if (f.size() < 2 || f.size() > 3 || !number(f[0], pos) || f[1].size() != 1)
                return bad("not a status line (position, status, pass)");
            map.currentPos = pos;
            map.currentStatus = f[1][0];
            map.currentPass = f.size() == 3 ? f[2].toInt() : 1;
            statusLine = true;
            continue;
        }
        MapBlock b;
        if (f.size() != 3 || !number(f[0], b.pos) || !number(f[1], b.size) || f[2].size() != 1 || !isStatus(f[2][0]))
            return bad("not a block line (position, size, status)");
        if (b.pos != expect || b.size == 0)
            return bad("blocks must follow each other without gaps or overlaps");
        b.status = f[2][0];
        expect = b.pos + b.size;
        blocks.push_back(b);
    }
    if (!statusLine || blocks.empty()) {
        error = QStringLiteral("no blocks");
        return false;
    }
    if (size != 0 && expect != size) {
        error = QStringLiteral("the map covers %1 bytes, the disk has %2").arg(expect).arg(size);
        return false;
    }
    RescueMap parsed(expect);
    for (const MapBlock &b : blocks)
        parsed.set(b.pos, b.size, b.status);
    parsed.currentPos = map.currentPos;
    parsed.currentStatus = map.currentStatus;
    parsed.currentPass = map.currentPass;
    parsed.scrapeFailures = map.scrapeFailures;
    parsed.retryPasses = map.retryPasses;
    map = parsed;
    return true;
}

bool loadRescueMap(const QString &path, uint64_t size, RescueMap &map, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return RescueMap::parse(file.readAll(), size, map, error);
}

bool saveRescueMap(const QString &path, const RescueMap &map, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(map.text()) < 0 || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
