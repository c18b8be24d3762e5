// Throughput of the compressed-data reader: bytes of file produced per CPU second from LZNT1 units
// held in memory (no disk), for contents of several kinds, beside the same units stored plainly.
//   lznt1_bench [SECONDS_PER_CASE [KIND]]
#include "Lznt1Compress.h"

#include "ntfs/Lznt1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr uint64_t kCluster = 4096;
constexpr uint64_t kUnit = 16 * kCluster;
constexpr int kUnits = 32; // distinct units in memory; the file repeats them

std::vector<uint8_t> content(const std::string &kind, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(kUnit);
    if (kind == "random") {
        for (auto &b : v)
            b = uint8_t(rng());
    } else if (kind == "text") {
        static const char *words[] = {"disk ", "record ", "cluster ", "文件 ", "volume\n", "0123 ", "the ", "index "};
        std::string s;
        while (s.size() < kUnit)
            s += words[rng() % 8];
        std::memcpy(v.data(), s.data(), kUnit);
    } else if (kind == "blocks") { // 512-byte blocks: a numbered head and a filler, as in many files
        for (uint64_t at = 0; at < kUnit; at += 512) {
            const std::string head = std::to_string(seed) + ":" + std::to_string(at) + "\n";
            for (size_t i = 0; i < 512; ++i)
                v[at + i] = i < head.size() ? uint8_t(head[i]) : uint8_t('a' + i % 23);
        }
    } else { // binary: short repeats with noise, like executables and documents
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (rng() % 4 == 0) ? uint8_t(rng()) : uint8_t(i / 16);
    }
    return v;
}

struct Case {
    std::string kind;
    bool compressed;
};

void run(const Case &c, double seconds)
{
    // the clusters of kUnits units, laid out one after the other; runs: each unit's clusters,
    // then the sparse rest of the unit when it is compressed
    std::vector<uint8_t> disk;
    std::vector<DataRun> unitRuns;
    uint64_t stored = 0;
    for (int u = 0; u < kUnits; ++u) {
        const std::vector<uint8_t> plain = content(c.kind, uint32_t(u + 1));
        std::vector<uint8_t> bytes = c.compressed ? lznt1Compress(plain) : plain;
        const uint64_t clusters = (bytes.size() + kCluster - 1) / kCluster;
        const bool fits = clusters < 16;
        if (!fits)
            bytes = plain; // a unit that does not shrink by a cluster is stored plainly
        bytes.resize(fits ? clusters * kCluster : kUnit, 0);
        unitRuns.push_back(DataRun{int64_t(disk.size() / kCluster), bytes.size() / kCluster, false});
        if (fits)
            unitRuns.push_back(DataRun{0, 16 - clusters, true});
        stored += bytes.size();
        disk.insert(disk.end(), bytes.begin(), bytes.end());
    }
    CompressedData file;
    const int repeats = 64; // a 128 MiB file
    for (int r = 0; r < repeats; ++r)
        file.runs.insert(file.runs.end(), unitRuns.begin(), unitRuns.end());
    file.dataSize = file.initializedSize = uint64_t(kUnits) * repeats * kUnit;
    const ClusterReader read = [&](int64_t lcn, uint64_t count, uint8_t *out) {
        std::memcpy(out, disk.data() + uint64_t(lcn) * kCluster, count * kCluster);
        return true;
    };
    volatile uint8_t sink = 0;
    const DataSink take = [&](uint64_t, const uint8_t *data, size_t length) {
        if (data)
            sink = data[length - 1];
        return true;
    };
    // CPU time of this process: the figure does not depend on what else the machine runs
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    uint64_t bytes = 0;
    const double start = cpu();
    double elapsed = 0;
    while (elapsed < seconds) {
        const CompressedReadResult r = readCompressedData(file, read, take);
        if (!r.complete()) {
            std::fprintf(stderr, "lznt1_bench: %s: read incomplete\n", c.kind.c_str());
            std::exit(1);
        }
        bytes += r.delivered;
        elapsed = cpu() - start;
    }
    std::printf("%-7s %-10s stored %5.1f %% of its size   %7.0f MB of file bytes per CPU second\n", c.kind.c_str(),
                c.compressed ? "compressed" : "plain", 100.0 * double(stored) / double(kUnits * kUnit),
                double(bytes) / elapsed / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::string only = argc > 2 ? argv[2] : "";
    for (const char *kind : {"text", "blocks", "binary", "random"})
        for (bool compressed : {true, false})
            if (only.empty() || only == kind)
                run(Case{kind, compressed}, seconds);
    return 0;
}
