#pragma once
// The content checks, one per file format. Each walks the bytes of a file already recognised
// by its magic and says whether its structure holds to the end, and where it fails.
#include "util/ByteView.h"

#include <QString>
#include <cstdint>

namespace verify {

struct Check {
    enum State { Sound, Broken, Unchecked };
    State state = Sound;
    static constexpr uint64_t kSomewhere = UINT64_MAX;
    uint64_t at = 0;      // Broken: the file offset where the structure fails, or kSomewhere
    QString reason;       // Broken: replaces the "data breaks at N%" text when set
    QString type;         // replaces the type name of the magic when set (ZIP -> DOCX)

    static Check sound() { return {}; }
    static Check brokenAt(uint64_t offset) { return {Broken, offset, {}, {}}; }
    static Check brokenSomewhere() { return {Broken, kSomewhere, {}, {}}; }
    static Check unchecked() { return {Unchecked, 0, {}, {}}; }
};

Check checkJpeg(const ByteView &file);
Check checkPng(const ByteView &file);
Check checkGif(const ByteView &file);
Check checkBmp(const ByteView &file);
Check checkTiff(const ByteView &file);
Check checkZip(const ByteView &file);
Check checkPdf(const ByteView &file);
Check checkIsoMedia(const ByteView &file);
Check checkMp3(const ByteView &file);
Check checkSqlite(const ByteView &file);
Check checkOle2(const ByteView &file);
Check checkText(const ByteView &file);

// zlib's CRC-32 of [offset, offset + length), which the caller checked lies inside the view.
uint32_t crc32Of(const ByteView &v, uint64_t offset, uint64_t length);

} // namespace verify

namespace verify {

// Recognisers for the formats without a fixed magic at offset 0.
bool looksLikeBmp(const ByteView &file);
bool looksLikeIsoMedia(const ByteView &file);
bool looksLikeMp3(const ByteView &file);
bool looksLikeText(const ByteView &file);

} // namespace verify
