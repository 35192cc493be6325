#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "app/picture/PictureService.h"
#include "main_window/Form1.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <vector>

namespace benchmarks {
namespace {

// Opening a folder whose one picture is a 24 MP Adobe RGB JPEG, and one whose picture is the same
// JPEG without a profile, in turns, so that both see the same load of a shared machine: the listing,
// the decode at the view's size, its colour conversion and the repaint.
void openAdobeRgbAndPlain(benchmark::State& state)
{
    Form1& form = support::Viewer();
    const QString plain = inputs::FolderWith(inputs::BaselineJpeg(), QStringLiteral("colour-plain"));
    const QString adobe = inputs::FolderWith(inputs::AdobeRgbJpeg(), QStringLiteral("colour-adobe-rgb"));
    const auto open = [&form](const QString& folder) {
        rt::PictureService::ClearCache();
        QElapsedTimer timer;
        timer.start();
        support::OpenFolder(form, folder);
        form.Image1->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    std::vector<double> plainMs, adobeMs;
    for (auto _ : state) {
        plainMs.push_back(open(plain));
        adobeMs.push_back(open(adobe));
    }
    if (!form.Image1->ShowsPicture()) {
        state.SkipWithError("the picture did not show");
        return;
    }
    state.counters["plain_ms"] = support::Median(plainMs);
    state.counters["adobe_rgb_ms"] = support::Median(adobeMs);
}

// "Next" from the first of three Adobe RGB photos once the second was decoded and converted ahead.
void stepToAPrefetchedAdobeRgbPicture(benchmark::State& state)
{
    support::StepToAPrefetchedPicture(state, inputs::AdobeRgbStepFolder());
}

void timed(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

void RegisterColour()
{
    benchmark::RegisterBenchmark("colour/open", openAdobeRgbAndPlain)->Iterations(21)->Unit(benchmark::kMillisecond);
    timed(benchmark::RegisterBenchmark("colour/step/adobe-rgb", stepToAPrefetchedAdobeRgbPicture)->Iterations(20));
}

} // namespace benchmarks
