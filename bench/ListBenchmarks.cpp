#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "main_window/Form1.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace benchmarks {
namespace {

// The file list relisting the folder under the all-pictures pattern, in natural order, and the
// view laying out and drawing its entries.
void listIntoTheFileList(benchmark::State& state)
{
    const QString folder = inputs::ListingFolder();
    Form1& form = support::Viewer();
    form.File1->SetPattern(Form1::AllPicturesPattern);
    for (auto _ : state) {
        form.File1->SetPath(folder);
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = form.File1->ListCount();
    if (form.File1->ListCount() != 60000)
        state.SkipWithError("the list does not hold the 60,000 pictures");
}

// The shell's unsorted listing of the same folder, counted.
void lsUnsorted(benchmark::State& state)
{
    const QString folder = inputs::ListingFolder();
    for (auto _ : state) {
        if (!support::Run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("ls -f '%1' | wc -l").arg(folder)})) {
            state.SkipWithError("ls did not run");
            break;
        }
    }
}

} // namespace

void RegisterListing()
{
    for (const auto& [name, body] : {std::pair<const char*, void (*)(benchmark::State&)>{"list/File1", listIntoTheFileList},
                                     std::pair<const char*, void (*)(benchmark::State&)>{"list/ls-f-wc", lsUnsorted}}) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace benchmarks
