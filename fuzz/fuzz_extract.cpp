// Extraction of a fuzzed record: the $DATA lookup and the writing of its resident or
// non-resident data (run list decoded from the same record, data read from the fuzzed disk)
// into a private folder, under a name taken from the input. Nothing may land outside the folder.
#include "FuzzSupport.h"

#include "disk/RawReader.h"
#include "ntfs/MftRecord.h"
#include "output/Extraction.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <sys/resource.h>

namespace {

const QString &outputFolder()
{
    static const QString folder = [] {
        // Bounded output: a write past this size fails instead of filling the disk.
        struct rlimit limit {64 << 20, 64 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return makeFuzzFolder();
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = outputFolder();
    // Disk: the input; the record is its sector 0, the name in sector 2; at most 16 MiB.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    MftRecordImage image;
    ReadDisk1K(*e.r, 0, image.bytes.data());
    applyUpdateSequence(image.bytes.data(), image.bytes.size(), UpdateSequenceKind::MftRecord);
    const ByteView rec = image.view();
    const int dataOffset = findDataAttribute(rec);
    // The name: up to 8 UTF-16 units from the sector after the record.
    uint8_t nameBytes[512];
    ReadDisk512(*e.r, kMftRecordSize, nameBytes);
    const ByteView nameView(nameBytes, sizeof nameBytes);
    QString name;
    for (size_t i = 0; i < nameView.u8(0) % 9; ++i)
        name.append(QChar(nameView.u16(2 + 2 * i)));
    if (dataOffset >= 0) {
        const int spc = 1 << (rec.u8(0x3F) % 8);
        e.r->copyMode = 1;
        extractFileData(*e.r, rec, 0, dataOffset, folder + QLatin1Char('/'), name, 0, spc, ExtractProgress::Walker);
        e.r->mftRuns = {MftRun{0, 4}};
        handleDataRecord(*e.r, nullptr, 0, 0, spc, 0, folder + QLatin1Char('/'), name, 0);
    }
    removeFuzzFolder(folder);
    return 0;
}
