#pragma once
// Which bytes of a disk an image holds: a mapfile in the ddrescue format. Blocks cover
// [0, size) without gaps, each with one status: '+' finished, '-' bad sector, '/' not scraped,
// '*' not trimmed, '?' not tried. The status line says where the work stood (position, the
// status of the phase running, its pass): '?' copying, '*' trimming, '/' scraping, '-' retrying
// bad sectors (the pass is the retry pass), '+' finished.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace rescue {
constexpr char kFinished = '+';
constexpr char kBad = '-';
constexpr char kNotScraped = '/';
constexpr char kNotTrimmed = '*';
constexpr char kNotTried = '?';
} // namespace rescue

struct MapBlock {
    uint64_t pos = 0;
    uint64_t size = 0;
    char status = rescue::kNotTried;
    bool operator==(const MapBlock &o) const { return pos == o.pos && size == o.size && status == o.status; }
};

class RescueMap {
public:
    explicit RescueMap(uint64_t size = 0);

    uint64_t size() const { return size_; }
    // Gives [pos, pos + length) (cut at the end) the status.
    void set(uint64_t pos, uint64_t length, char status);
    char statusAt(uint64_t pos) const;
    // Whether every byte of [pos, pos + length) has the status (false past the end).
    bool all(uint64_t pos, uint64_t length, char status) const;
    // The block holding `pos`: its start and end.
    MapBlock blockAt(uint64_t pos) const;
    // The first block of `status` that ends after `pos` (cut to start at `pos`); size 0 when none.
    MapBlock nextWith(char status, uint64_t pos) const;
    // The last block of `status` that starts before `end` (cut to end at `end`); size 0 when none.
    MapBlock previousWith(char status, uint64_t end) const;
    std::vector<MapBlock> blocks() const;
    uint64_t bytesWith(char status) const;

    // Where the work stood.
    uint64_t currentPos = 0;
    char currentStatus = rescue::kNotTried;
    int currentPass = 1;
    // Failing reads the scraping phase has spent, and the retry passes over bad sectors ended
    // (kept in comment lines).
    int scrapeFailures = 0;
    int retryPasses = 0;

    QByteArray text() const;
    // Reads a mapfile; false with the reason when it is not one, or not one of a disk of `size`
    // bytes (0: any size, taken from the map).
    static bool parse(const QByteArray &text, uint64_t size, RescueMap &map, QString &error);

private:
    uint64_t size_ = 0;
    std::map<uint64_t, char> starts_; // block start -> status; a block ends at the next start
    std::array<uint64_t, 128> totals_{}; // bytes by status
};

// Reads the mapfile at `path` (see RescueMap::parse).
bool loadRescueMap(const QString &path, uint64_t size, RescueMap &map, QString &error);
// Writes the mapfile through a temporary file beside it and a rename: a crash leaves the old map
// or the new one, never half of one.
bool saveRescueMap(const QString &path, const RescueMap &map, QString &error);
