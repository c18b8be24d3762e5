#pragma once
// The children of folders as the $MFT's own records name them (the parent reference of each
// $FILE_NAME): what completes a folder whose index cannot be read in full.
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct Volume;

struct NamedChild {
    uint32_t record = 0;
    QString name;
};

class MftChildren {
public:
    // Reads records 0 .. recordCount - 1 of the volume once each; every long $FILE_NAME of a
    // record in use above the system records (an extension record's for its base record) is
    // kept under its parent, and every extension record (in use or not) under its base record.
    // Records that cannot be read are counted.
    static MftChildren scan(const Volume &volume, uint32_t recordCount);

    const std::vector<NamedChild> &of(uint32_t parent) const;
    // Extension records whose base reference names `base`, in record order.
    const std::vector<uint32_t> &extensionsOf(uint32_t base) const;
    uint32_t unreadableRecords() const { return unreadable_; }

private:
    std::unordered_map<uint32_t, std::vector<NamedChild>> byParent_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> extensions_;
    uint32_t unreadable_ = 0;
};

// The children of one volume's $MFT, built on first use and shared by the copies of its Volume.
struct MftChildrenCache {
    uint64_t partitionStart = 0;
    uint64_t firstRecordOffset = 0;
    uint32_t recordCount = 0;
    bool built = false;
    MftChildren children;
};
