#pragma once
// A plain LZNT1 compressor for tests and benchmarks: 4096-byte chunks, greedy matches within a
// short window, a stored chunk where compression does not pay. Not tuned: it makes valid input.
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> lznt1Compress(const uint8_t *data, size_t size);
inline std::vector<uint8_t> lznt1Compress(const std::vector<uint8_t> &data) { return lznt1Compress(data.data(), data.size()); }
