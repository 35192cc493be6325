/*
 * Times how the viewer opens and steps through large pictures, and measures the memory it takes to
 * show one. RegisterView names the benchmarks, and those names are the keys under which the
 * reporter in main.cpp later finds their medians and counters. The timed ones work in the one
 * window of support::Viewer, beside yardsticks that decode in plain Qt or run djpeg. The memory
 * benchmark starts this same program again for each measurement, and ShowPictureAndReportPeak is
 * what runs in that child.
 */
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "app/picture/Picture.h"
#include "app/picture/PictureService.h"
#include "main_window/Form1.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace benchmarks {
namespace {

using Picture = QString (*)();

// Gives each picture a folder of its own, so list entry 0 is that picture: a file "a.pcx" goes
// into "one-a-pcx", "a.bmp" into "one-a-bmp".
QString folderHolding(Picture picture)
{
    // Named by the whole file name: the photo's BMP, GIF and PCX files share their base name.
    return inputs::FolderWith(picture(), QStringLiteral("one-") + QFileInfo(picture()).fileName().replace(QLatin1Char('.'), QLatin1Char('-')));
}

// A click on the one entry of a folder: the decode at the view's size and the repaint that shows it.
void openThroughTheFileList(benchmark::State& state, Picture picture)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, folderHolding(picture));
    for (auto _ : state) {
        // The cache is emptied outside the timing; otherwise every click after the first could be
        // served from it without a decode.
        state.PauseTiming();
        rt::PictureService::ClearCache();
        state.ResumeTiming();
        form.File1->SetListIndex(0);
        form.Image1->repaint();
    }
    if (!form.Image1->ShowsPicture())
        state.SkipWithError("the picture did not show");
}

// The naive way to the same picture: the whole picture decoded, then scaled to the view.
void decodeWholeThenScale(benchmark::State& state, Picture picture)
{
    const QString path = picture();
    // The same bound the viewer decodes to, so both ways end at a picture of the same scale.
    const QSize frame = support::Viewer().Image1->DecodeBound();
    for (auto _ : state) {
        QImageReader reader(path);
        const QImage scaled = reader.read().scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A failed read gives a null image, and scaling that gives null again, so one check covers
        // both steps.
        if (scaled.isNull()) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

// libjpeg-turbo's own tool, decoding at an eighth in its DCT, start-up included.
void djpegAnEighth(benchmark::State& state, Picture picture)
{
    const QString path = picture();
    for (auto _ : state) {
        if (!support::Run({QStringLiteral("djpeg"), QStringLiteral("-scale"), QStringLiteral("1/8"),
                           QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path})) {
            state.SkipWithError("djpeg did not run");
            break;
        }
    }
}

// "Next" from the first of three large pictures once the second was decoded ahead.
void stepToAPrefetchedPicture(benchmark::State& state)
{
    support::StepToAPrefetchedPicture(state, inputs::StepFolder());
}

// Each run is a new process because the peak is a high-water mark: it does not fall when memory is
// freed, so one picture would hide the next. A failed child reads as 0 and sorts first. One
// failure in three still leaves a real peak in the middle, while two make the result 0, which the
// caller rejects.
qint64 medianPeakKiB(const QString& folder)
{
    std::vector<qint64> peaks;
    for (int run = 0; run < 3; ++run) {
        const QString printed = support::RunAndRead({QCoreApplication::applicationFilePath(),
                                                     QStringLiteral("--show-picture"), folder});
        peaks.push_back(printed.toLongLong());
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[1];
}

// Peak resident set of a whole process showing a 24-megapixel picture, above the same process
// showing a 640 x 480 one.
void peakMemoryShowingALargePicture(benchmark::State& state)
{
    const QString small = folderHolding(inputs::SmallJpeg);
    const QString baseline = folderHolding(inputs::BaselineJpeg);
    const QString progressive = folderHolding(inputs::ProgressiveJpeg);
    const QString pcx = folderHolding(inputs::Pcx24);
    const QString bmp = folderHolding(inputs::Bmp24);
    const QString gif = folderHolding(inputs::Gif8);
    qint64 smallPeak = 0, baselinePeak = 0, progressivePeak = 0, pcxPeak = 0, bmpPeak = 0, gifPeak = 0;
    for (auto _ : state) {
        smallPeak = medianPeakKiB(small);
        baselinePeak = medianPeakKiB(baseline);
        progressivePeak = medianPeakKiB(progressive);
        pcxPeak = medianPeakKiB(pcx);
        bmpPeak = medianPeakKiB(bmp);
        gifPeak = medianPeakKiB(gif);
    }
    if (smallPeak <= 0 || baselinePeak <= 0 || progressivePeak <= 0 || pcxPeak <= 0 || bmpPeak <= 0 || gifPeak <= 0) {
        state.SkipWithError("a child process did not report its peak");
        return;
    }
    // Peaks come in KiB: 112640 against 102400 for the small picture is 10240 KiB, an extra of 10
    // MiB.
    state.counters["small_MiB"] = double(smallPeak) / 1024;
    state.counters["baseline_extra_MiB"] = double(baselinePeak - smallPeak) / 1024;
    state.counters["progressive_extra_MiB"] = double(progressivePeak - smallPeak) / 1024;
    state.counters["pcx_extra_MiB"] = double(pcxPeak - smallPeak) / 1024;
    state.counters["bmp_extra_MiB"] = double(bmpPeak - smallPeak) / 1024;
    state.counters["gif_extra_MiB"] = double(gifPeak - smallPeak) / 1024;
}

// Five repetitions, of which only the aggregates are reported; the reporter keeps the median. Real
// time is used because CPU time of this thread would miss work done in other threads and in child
// processes.
void timed(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

// The result goes to standard output as the last line, where RunAndRead picks it up. A picture
// that does not show ends with 1, which RunAndRead turns into an empty string.
int ShowPictureAndReportPeak(const char* folder)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, QString::fromLocal8Bit(folder));
    form.Image1->repaint();
    if (!form.Image1->ShowsPicture())
        return 1;
    std::printf("%lld\n", static_cast<long long>(support::PeakResidentKiB()));
    return 0;
}

void RegisterView()
{
    for (const auto& [name, picture] : {std::pair<const char*, Picture>{"baseline", inputs::BaselineJpeg},
                                        std::pair<const char*, Picture>{"progressive", inputs::ProgressiveJpeg}}) {
        const std::string kind = name;
        timed(benchmark::RegisterBenchmark(("open/click/" + kind).c_str(), openThroughTheFileList, picture));
        timed(benchmark::RegisterBenchmark(("open/naive/" + kind).c_str(), decodeWholeThenScale, picture));
        timed(benchmark::RegisterBenchmark(("open/djpeg-eighth/" + kind).c_str(), djpegAnEighth, picture));
    }
    timed(benchmark::RegisterBenchmark("open/click/pcx", openThroughTheFileList, inputs::Pcx24));
    timed(benchmark::RegisterBenchmark("open/naive/pcx", decodeWholeThenScale, inputs::Pcx24));
    // The count is fixed because the library would otherwise add iterations until enough timed
    // time had gathered, and each short step needs a long untimed preparation.
    timed(benchmark::RegisterBenchmark("step/prefetched", stepToAPrefetchedPicture)->Iterations(20));
    // Left out of timed(): one iteration already starts eighteen processes, three for each of six
    // pictures.
    benchmark::RegisterBenchmark("memory/peak", peakMemoryShowingALargePicture)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace benchmarks
