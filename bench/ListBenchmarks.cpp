#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "main_window/Form1.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace benchmarks {
namespace {

// The file list listing the folder under the all-pictures pattern, in natural order, and the view
// laying out and drawing its entries. A small folder listed between two timings keeps the
// folder's listing from being reused.
void listIntoTheFileList(benchmark::State& state)
{
    const QString folder = inputs::ListingFolder();
    const QString small = inputs::FolderWith(inputs::SmallJpeg(), QStringLiteral("between-openings"));
    Form1& form = support::Viewer();
    form.File1->SetPattern(Form1::AllPicturesPattern);
    for (auto _ : state) {
        state.PauseTiming();
        form.File1->SetPath(small);
        state.ResumeTiming();
        form.File1->SetPath(folder);
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = form.File1->ListCount();
    if (form.File1->ListCount() != 60000)
        state.SkipWithError("the list does not hold the 60,000 pictures");
}

// The user opening the folder of mixed names in the directory list: Dir1 lists its subfolders,
// File1 its pictures, the first of them is selected and the window is drawn. A small folder is
// opened between two timings, so that each opening lists the big one afresh.
void openInTheDirectoryList(benchmark::State& state)
{
    const QString folder = inputs::MixedListingFolder();
    const QString small = inputs::FolderWith(inputs::SmallJpeg(), QStringLiteral("between-openings"));
    Form1& form = support::Viewer();
    form.File1->SetPattern(Form1::AllPicturesPattern);
    for (auto _ : state) {
        state.PauseTiming();
        support::OpenFolder(form, small);
        state.ResumeTiming();
        form.Dir1->SetPath(folder);
        form.repaint();
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = form.File1->ListCount();
    state.counters["folders"] = form.Dir1->currentItem() ? form.Dir1->currentItem()->childCount() : 0;
    if (form.File1->ListCount() != 60000 || form.Dir1->Path() != folder)
        state.SkipWithError("the lists do not hold the folder's 60,000 pictures");
}

// The shell's unsorted listing of a folder, counted.
void lsUnsortedOf(benchmark::State& state, const QString& folder)
{
    for (auto _ : state) {
        if (!support::Run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("ls -f \"$0\" | wc -l"), folder})) {
            state.SkipWithError("ls did not run");
            break;
        }
    }
}

void lsUnsorted(benchmark::State& state)
{
    lsUnsortedOf(state, inputs::ListingFolder());
}

void lsUnsortedMixed(benchmark::State& state)
{
    lsUnsortedOf(state, inputs::MixedListingFolder());
}

} // namespace

void RegisterListing()
{
    using Body = void (*)(benchmark::State&);
    for (const auto& [name, body] : {std::pair<const char*, Body>{"list/File1", listIntoTheFileList},
                                     std::pair<const char*, Body>{"list/ls-f-wc", lsUnsorted},
                                     std::pair<const char*, Body>{"list/Dir1-open", openInTheDirectoryList},
                                     std::pair<const char*, Body>{"list/ls-f-wc-mixed", lsUnsortedMixed}}) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace benchmarks
