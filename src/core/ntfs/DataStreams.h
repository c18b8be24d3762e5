#pragma once
// $DATA attributes as streams: the unnamed one is the file's contents, named ones are alternate
// streams ("file:stream"). A stream may be split over several extents (attribute-list records);
// only the extent that starts at VCN 0 carries the sizes.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct DataStream {
    QString name;                 // empty for the unnamed stream
    bool resident = false;
    bool compressed = false;      // attribute flag 0x0001
    bool encrypted = false;       // 0x4000
    bool sparse = false;          // 0x8000
    uint64_t startVcn = 0;        // first cluster of this extent within the stream
    uint64_t size = 0;            // real size (resident: value length)
    uint64_t initializedSize = 0; // bytes past it read as zeros (resident: the value length)
    uint64_t allocatedSize = 0;
    unsigned compressionUnitShift = 0; // header 0x22: 2^n clusters per compression unit, 0 when none
};

// Decodes the header of the $DATA attribute whose bytes start `attribute` (header and the rest of
// the attribute, as long as its length field says). Empty when it is not a $DATA attribute, or is
// shorter than its header or than the name it says it has.
std::optional<DataStream> decodeDataStream(const ByteView &attribute);

// The named streams among a file's $DATA attributes (from its base and extension records, in any
// order): one per name, in the order first seen, with the sizes of the extent at VCN 0.
std::vector<DataStream> namedStreams(const std::vector<ByteView> &dataAttributes);
