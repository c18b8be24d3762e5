// Run lists: the decoder in both modes (a sparse run ends the list / is kept), and DecodeDataRuns
// on a fuzzed record in $MFT mode and in file mode.
#include "FuzzSupport.h"

#include "ntfs/DataRuns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ByteView view(data, size);
    const size_t start = view.u8(0) % 16;
    decodeRunList(view, start, SparseRuns::EndList);
    decodeRunList(view, start, SparseRuns::Keep);

    // The input is a disk whose sector 0 holds the record.
    FuzzEngine e(data, size, 24, FuzzLayout::Raw);
    const int32_t spc = int32_t(view.u8(2) | (view.u8(3) & 0x80 ? 0x80000000u : 0u));
    for (int mode = 0; mode < 2; ++mode) {
        e.r->copyMode = mode;
        DecodeDataRuns(*e.r, view.u32(4), 0, spc);
        for (const FileRun &run : e.r->fileRuns)
            (void)run.startSector;
    }
    return 0;
}
