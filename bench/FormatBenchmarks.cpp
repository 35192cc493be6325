/*
 * Times full decodes of a 24-bit BMP and a 24-bit PCX through QImageReader, both by one body that
 * gets the function for its picture as an argument.
 */
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"

#include <QImageReader>
#include <benchmark/benchmark.h>

namespace benchmarks {
namespace {

// One whole 6000 x 4000 picture through its Qt image reader; PCX is ours, BMP is Qt's.
void decodeWhole(benchmark::State& state, QString (*picture)())
{
    // Called before the loop, so that making a missing picture is not timed.
    const QString path = picture();
    for (auto _ : state) {
        // A new reader per pass puts opening the file into the figure too.
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            state.SkipWithError(qPrintable(reader.errorString()));
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

void RegisterFormats()
{
    for (const auto& [name, picture] : {std::pair<const char*, QString (*)()>{"decode/bmp24", inputs::Bmp24},
                                        std::pair<const char*, QString (*)()>{"decode/pcx24", inputs::Pcx24}}) {
        benchmark::RegisterBenchmark(name, decodeWhole, picture)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace benchmarks
