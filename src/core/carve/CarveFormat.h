#pragma once
// One carved format: a cheap signature test at a sector start and a walker that measures the
// file from its own structure (sizes, chunk chains, trailers), not from where the next file begins.
#include "carve/CarveInput.h"
#include "carve/CarveTypes.h"

#include <string>
#include <vector>

struct Measured {
    enum Kind { NotThis, Complete, Partial };
    Kind kind = NotThis;
    uint64_t size = 0; // bytes from the start (Partial: the part that is sound)
    std::string ext;

    static Measured none() { return {}; }
    static Measured complete(uint64_t size, std::string ext) { return {Complete, size, std::move(ext)}; }
    static Measured partial(uint64_t size, std::string ext) { return {Partial, size, std::move(ext)}; }
};

struct CarveFormat {
    const char *name;
    // The first bytes this format can start with (a file starts at a sector start).
    std::vector<uint8_t> firstBytes;
    // True when the sector at `p` (n >= 16 bytes, at most one sector) may start such a file.
    bool (*matches)(const uint8_t *p, size_t n);
    // The file starting at disk byte `start`, measured through `in`.
    Measured (*measure)(CarveInput &in, uint64_t start);
};

// Every format, in the order they are tried at a sector start (the one registration point).
const std::vector<const CarveFormat *> &carveFormats();

// True when a sector starting with `p` looks like the start of a file of another format;
// walkers whose end is not written in the file stop there.
bool startsKnownFile(const uint8_t *p, size_t n);

// Big-endian reads through the bounds-checked view.
inline uint16_t be16(const ByteView &v, size_t o) { return uint16_t(v.u8(o) << 8 | v.u8(o + 1)); }
inline uint32_t be32(const ByteView &v, size_t o) { return uint32_t(be16(v, o)) << 16 | be16(v, o + 2); }
inline uint64_t be64(const ByteView &v, size_t o) { return uint64_t(be32(v, o)) << 32 | be32(v, o + 4); }

// CRC-32 (zlib's polynomial) of n bytes, continuing `crc`.
uint32_t carveCrc32(uint32_t crc, const uint8_t *p, size_t n);
