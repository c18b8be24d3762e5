// Verdicts per second: carved-size JPEGs (about 200 KB, sound, cut, overwritten in the middle,
// progressive) and small files of the kinds a deleted-file scan lists, each verified from memory
// as the scan would hand them over. Ten thousand distinct-looking files would not fit the cache
// either way, so 40 different photos are generated once and verified in turn.
//   verify_verdicts [--benchmark_* options]
#include "verify/Verdict.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <random>
#include <vector>

namespace {

constexpr int kPhotos = 40;

QByteArray photo(int seed, bool progressive)
{
    std::mt19937 rng{uint32_t(seed)};
    const int width = 1024, height = 768;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int noise = int(rng() % 40);
            image.setPixel(x, y, qRgb((x * 255 / width + noise + seed * 13) % 256, (y * 255 / height + noise) % 256, ((x / 7) ^ (y / 5)) % 256));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

const std::vector<QByteArray> &photos(bool progressive)
{
    static std::vector<QByteArray> sequential, interlaced;
    std::vector<QByteArray> &set = progressive ? interlaced : sequential;
    if (set.empty())
        for (int i = 0; i < kPhotos; ++i)
            set.push_back(photo(i, progressive));
    return set;
}

enum class Damage { None, Cut, Overwritten };

std::vector<QByteArray> damaged(const std::vector<QByteArray> &good, Damage damage)
{
    std::vector<QByteArray> out;
    for (size_t i = 0; i < good.size(); ++i) {
        QByteArray b = good[i];
        if (damage == Damage::Cut)
            b = b.left(b.size() * 6 / 10);
        else if (damage == Damage::Overwritten)
            b.replace(b.size() / 2, 8192, good[(i + 1) % good.size()].mid(good[i].size() / 3, 8192));
        out.push_back(b);
    }
    return out;
}

void run(benchmark::State &state, const std::vector<QByteArray> &files, Verdict::Kind expected)
{
    size_t i = 0, bytes = 0, wrong = 0;
    for (auto _ : state) {
        const QByteArray &file = files[i++ % files.size()];
        const Verdict v = verifyBytes(file);
        wrong += v.kind != expected;
        bytes += size_t(file.size());
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["avg_KB"] = double(bytes) / 1024.0 / double(state.iterations());
    state.counters["wrong"] = double(wrong);
}

void jpegSound(benchmark::State &s) { run(s, photos(false), Verdict::Ok); }
void jpegCut(benchmark::State &s) { static const auto f = damaged(photos(false), Damage::Cut); run(s, f, Verdict::Damaged); }
void jpegOverwritten(benchmark::State &s) { static const auto f = damaged(photos(false), Damage::Overwritten); run(s, f, Verdict::Damaged); }
void jpegProgressive(benchmark::State &s) { run(s, photos(true), Verdict::Ok); }

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Small files as a deleted-file scan lists them: text, a small PNG and a small JPEG.
void smallFiles(benchmark::State &s)
{
    static std::vector<QByteArray> files;
    if (files.empty()) {
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("第%1行 deleted file record, cluster %2\n").arg(i).arg(i * 8).toUtf8();
        files.push_back(text);
        const QImage image = QImage::fromData(photos(false)[0]);
        files.push_back(encoded(image.scaled(160, 120), "png"));
        files.push_back(encoded(image.scaled(320, 240), "jpg"));
    }
    run(s, files, Verdict::Ok);
}

} // namespace

BENCHMARK(jpegSound)->Iterations(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegCut)->Iterations(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegOverwritten)->Iterations(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegProgressive)->Iterations(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(smallFiles)->Iterations(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
