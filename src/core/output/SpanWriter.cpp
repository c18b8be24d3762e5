/*
 * Copies disk byte ranges to a caller's sink in pieces of at most kPiece (1 MiB), reusing one
 * buffer for every piece. With a disk path, each piece is read through readCopySpan and the copy's
 * progress advances; without one, the careful reader reads directly and no progress is counted.
 */
#include "output/SpanWriter.h"

#include "disk/CarefulRead.h"
#include "output/Extraction.h"
#include "session/RawReader.h"
#include "state/Recovery.h"

#include <algorithm>

namespace {

constexpr uint64_t kPiece = uint64_t(1) << 20;

void advanceCopy(Recovery &r, size_t n)
{
    r.copy.copiedBytes += n;
    // Progress counts whole MiB: after 3,500,000 bytes the base is 3.
    r.copy.copiedMiBBase = int(r.copy.copiedBytes >> 20);
    r.ui.advance(r.copy.copiedMiBBase);
    r.ui.processEvents();
}

} // namespace

bool writeDiskSpans(Recovery &r, const std::vector<DiskSpan> &spans,
                    const std::function<bool(const char *, size_t)> &write, const QString *diskPath)
{
    std::vector<char> buffer(kPiece);
    CarefulReader reader = diskCarefulReader(r);
    for (const DiskSpan &span : spans) {
        for (uint64_t done = 0; done < span.length;) {
            // The last piece of a span is shorter: a 2.5 MiB span gives pieces of 1, 1 and 0.5
            // MiB.
            const size_t n = size_t(std::min<uint64_t>(kPiece, span.length - done));
            if (diskPath)
                readCopySpan(r, reader, *diskPath, span.offset + done, buffer.data(), n);
            else
                reader.read(span.offset + done, buffer.data(), n);
            // The first failing write ends the whole walk; no further spans are read.
            if (!write(buffer.data(), n))
                return false;
            done += n;
            if (diskPath)
                advanceCopy(r, n);
        }
    }
    return true;
}
