// The viewer's speed and memory figures, each a ratio of two medians taken in one run.
#include "bench/Benchmarks.h"

#include "app/runtime/Application.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The console report, keeping the median of each benchmark and the counters of each single run.
class FiguresReporter : public benchmark::ConsoleReporter
{
public:
    // Prints as the console reporter does, then files the numbers for the figures printed at the
    // end. The key is the function name alone, without suffixes for iterations or real time, so
    // "step/prefetched" is found although it was registered with a fixed count.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A benchmark that ended in SkipWithError leaves no entry, so its figures later read
            // "not run" instead of showing a wrong number.
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            // The adjusted time is in the benchmark's own unit, so the two sides of a ratio must
            // be registered with the same one.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedRealTime();
            // A second value under the same key replaces the first. That suits a benchmark such as
            // memory/peak, which reports a single run.
            for (const auto& [counter, value] : run.counters)
                counters_[name + ":" + counter] = value;
        }
    }

    // The step through the X server, from the run on an X display.
    void PrintEndToEndFigures() const
    {
        // Both figures divide counters of the same benchmark, so either all their numbers come
        // from one run or the lines read "not run".
        std::printf("\nFigures (medians of the trials above, in ms, and their ratios)\n");
        ratio("向下 to the prefetched next photo, click through the X server to the screen changed / a bare "
              "window swapping a pixmap at a press, the same way",
              "x11/step-prefetched:step_ms", "x11/step-prefetched:bare_swap_ms", 1.2);
        ratio("向下 to the prefetched next photo, the same way / the swap at a click on a push button",
              "x11/step-prefetched:step_ms", "x11/step-prefetched:button_swap_ms");
    }

    void PrintFigures() const
    {
        // Every name below must match a registered benchmark or counter letter for letter; a
        // mismatch prints "not run" and raises no error. For the same reason a run filtered to a
        // few benchmarks still prints the whole list.
        std::printf("\nFigures (medians of the repetitions above, in ms, and their ratios)\n");
        ratio("open a 24 MP baseline JPEG: File1 click / whole decode + scale", "open/click/baseline",
              "open/naive/baseline", 0.5);
        ratio("open a 24 MP baseline JPEG: File1 click / djpeg -scale 1/8", "open/click/baseline",
              "open/djpeg-eighth/baseline", 1.1);
        ratio("open a 24 MP progressive JPEG: File1 click / whole decode + scale", "open/click/progressive",
              "open/naive/progressive");
        ratio("open a 24 MP progressive JPEG: File1 click / djpeg -scale 1/8", "open/click/progressive",
              "open/djpeg-eighth/progressive");
        // The limit scales with the click: if opening takes 100 ms, the step may take 5 ms.
        ratio("step to a prefetched picture / its File1 click", "step/prefetched", "open/click/baseline", 0.05);
        ratio("decode a 24-bit PCX / the same picture as BMP", "decode/pcx24", "decode/bmp24", 1.0);
        ratio("open a 24 MP PCX: File1 click / whole decode + scale", "open/click/pcx", "open/naive/pcx");
        ratio("list 100,000 files into File1 / ls -f | wc -l", "list/File1", "list/ls-f-wc", 3.0);
        ratio("open a folder of 100,000 mixed names in Dir1 / ls -f | wc -l", "list/Dir1-open", "list/ls-f-wc-mixed",
              2.0);
        ratio("Save As a 1 GiB file / cp --reflink=auto of the same file", "copy/SaveAs", "copy/cp-reflink-auto", 1.1);
        ratio("open a 24 MP Adobe RGB JPEG / the same JPEG without a profile, in turns", "colour/open:adobe_rgb_ms",
              "colour/open:plain_ms", 1.05);
        ratio("step to a prefetched Adobe RGB picture / opening it", "colour/step/adobe-rgb", "colour/open:adobe_rgb_ms",
              0.05);
        ratioLess("click a 24 MP baseline JPEG's entry, press to paint / djpeg -scale 1/8 less its start",
                  "user/click-entry/baseline", "open/djpeg-eighth/baseline", "user/djpeg-start", 1.0);
        ratio("向下 to the prefetched next photo, press to paint / a bare widget swapping a pixmap, in turns",
              "user/step-prefetched:step_ms", "user/step-prefetched:bare_swap_ms", 1.2);
        ratio("向下 to the prefetched next photo / the same swap at a click on a push button, in turns",
              "user/step-prefetched:step_ms", "user/step-prefetched:button_swap_ms");
        ratio("向下 to the prefetched next photo / the bare swap, each alone a hundred times in a row",
              "user/step-prefetched-alone", "user/swap-ready-pixmap-alone");
        ratioToGoal("ten 向下 40 ms apart over 24 MP photos: last click to last picture / 100 ms",
                    "user/ten-quick-steps", 100);
        ratioToGoal("放大 past the picture shown, press to paint / 30 ms", "user/zoom-in-past-picture", 30);
        ratioToGoal("预览 on the photo just shown, press to its picture painted / 20 ms", "user/open-preview", 20);
        ratio("start to the splash painted / a minimal Qt 6 window showing the picture, in turns",
              "user/start:viewer_ms", "user/start:minimal_ms", 1.05);
        memory("peak memory showing a 24 MP baseline JPEG, above a 640 x 480 one", "baseline_extra_MiB", 10);
        memory("peak memory showing a 24 MP progressive JPEG, above a 640 x 480 one", "progressive_extra_MiB");
        memory("peak memory showing a 24 MP PCX, above a 640 x 480 JPEG", "pcx_extra_MiB", 10);
        memory("peak memory showing a 24 MP BMP, above a 640 x 480 JPEG", "bmp_extra_MiB");
        memory("peak memory showing a 24 MP GIF, above a 640 x 480 JPEG", "gif_extra_MiB");
        cadence("slideshow at 500 ms over 24 MP photos: median step off 500 ms, as a fraction", "median_off_fraction",
                0.01);
        cadence("slideshow at 500 ms over 24 MP photos: worst step off 500 ms, as a fraction", "worst_off_fraction",
                0.05);
        // The limit is asked for here, so these two bounds follow it. With a limit of 100 MiB, one
        // file may reach 164 MiB for the whole process and two at once 328 MiB.
        const double limit = benchmarks::AllocationLimitMiB();
        memory("peak memory decoding the worst file of the bomb set, whole process", "bombs", "worst_alone_MiB",
               limit + 64);
        memory("peak memory decoding the worst two bombs at once, whole process", "bombs", "worst_pair_MiB",
               2 * (limit + 64));
    }

private:
    // A figure without a limit is there for comparison only.
    static constexpr double NoLimit = -1;

    // Ends the line its caller left open, so a caller must print its value without a newline. A
    // value equal to the limit counts as met. NoLimit is told by its exact value, so -1 cannot
    // serve as a real limit.
    static void verdict(double value, double limit)
    {
        if (limit == NoLimit)
            std::printf("  (for comparison)\n");
        else
            std::printf("  (at most %.2f: %s)\n", limit, value <= limit ? "met" : "MISSED");
    }

    // A benchmark's median, or one of its counters named as "benchmark:counter".
    const double* figure(const std::string& name) const
    {
        // The colon decides the map: "open/click/pcx" is looked up among the medians,
        // "user/start:viewer_ms" among the counters. The pointer returned leads into that map,
        // which does not change while the figures are printed.
        const auto& figures = name.find(':') == std::string::npos ? medians_ : counters_;
        const auto found = figures.find(name);
        return found == figures.end() ? nullptr : &found->second;
    }

    void ratio(const char* what, const std::string& measured, const std::string& yardstick,
               double limit = NoLimit) const
    {
        const double* a = figure(measured);
        const double* b = figure(yardstick);
        // A yardstick of zero or less counts as not run too, which keeps the division below valid.
        if (!a || !b || *b <= 0) {
            std::printf("  %-72s not run\n", what);
            return;
        }
        // A click of 40 ms against a whole decode of 100 ms gives 0.400, which meets a limit of
        // 0.5.
        const double value = *a / *b;
        std::printf("  %-72s %9.3f / %9.3f = %6.3f", what, *a, *b, value);
        verdict(value, limit);
    }

    // The yardstick less what it spends starting and ending, as measured on a trivial input.
    void ratioLess(const char* what, const std::string& measured, const std::string& yardstick,
                   const std::string& start, double limit) const
    {
        const auto a = medians_.find(measured), b = medians_.find(yardstick), c = medians_.find(start);
        // The difference must be positive: a yardstick no slower than its own start leaves nothing
        // to divide by, and the line reads "not run".
        if (a == medians_.end() || b == medians_.end() || c == medians_.end() || b->second - c->second <= 0) {
            std::printf("  %-72s not run\n", what);
            return;
        }
        // With 30 ms measured, a yardstick of 42 ms and a start of 2 ms, this is 30 / 40 = 0.75.
        const double value = a->second / (b->second - c->second);
        std::printf("  %-72s %9.3f / %9.3f = %6.3f", what, a->second, b->second - c->second, value);
        verdict(value, limit);
    }

    // A wait against the longest the user should wait.
    void ratioToGoal(const char* what, const std::string& measured, double goalMs) const
    {
        const auto a = medians_.find(measured);
        if (a == medians_.end()) {
            std::printf("  %-72s not run\n", what);
            return;
        }
        // The goal is already the divisor, so the limit is 1.0 for each of these: 80 ms against a
        // goal of 100 ms gives 0.8 and is met.
        const double value = a->second / goalMs;
        std::printf("  %-72s %9.3f / %9.3f = %6.3f", what, a->second, goalMs, value);
        verdict(value, 1.0);
    }

    // The short form for counters of memory/peak; the bomb figures name their benchmark
    // themselves.
    void memory(const char* what, const std::string& counter, double limitMiB = NoLimit) const
    {
        memory(what, "peak", counter, limitMiB);
    }

    void memory(const char* what, const std::string& benchmark, const std::string& counter, double limitMiB) const
    {
        // The parts join to a key such as "memory/peak:pcx_extra_MiB". The value is in MiB already
        // and is compared with the limit as it stands.
        const auto found = counters_.find("memory/" + benchmark + ":" + counter);
        if (found == counters_.end()) {
            std::printf("  %-72s not run\n", what);
            return;
        }
        std::printf("  %-72s %6.1f MiB", what, found->second);
        verdict(found->second, limitMiB);
    }

    void cadence(const char* what, const std::string& counter, double limit) const
    {
        const auto found = counters_.find("slideshow/cadence:" + counter);
        if (found == counters_.end()) {
            std::printf("  %-72s not run\n", what);
            return;
        }
        // Only the counter asked for was checked above. The other four are read with at(), which
        // throws if one is absent, so the slideshow benchmark must set all of them together.
        std::printf("  %-72s %6.4f (steps %.1f / %.1f / %.1f ms: median, shortest, longest; %.0f of 40 decoded on the "
                    "UI thread)",
                    what, found->second, counters_.at("slideshow/cadence:median_step_ms"),
                    counters_.at("slideshow/cadence:shortest_step_ms"), counters_.at("slideshow/cadence:longest_step_ms"),
                    counters_.at("slideshow/cadence:decoded_on_the_ui_thread"));
        verdict(found->second, limit);
    }

    // Median real time by benchmark name, without a colon in the key.
    std::map<std::string, double> medians_;
    // Counter values by "benchmark:counter"; ReportRuns fills both maps before a figure is
    // printed.
    std::map<std::string, double> counters_;
};

} // namespace

int main(int argc, char** argv)
{
    // The threads and arenas as the viewer has them.
    rt::SetUpProcess();
    // Must come before the QApplication, whose constructor picks the platform. A platform the
    // caller has set is kept, which is how a run on an X display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The two child modes leave before the benchmark library starts, so none of its report mixes
    // with the number the parent reads from the last line. medianPeakKiB starts this program with
    // this argument and a folder.
    if (argc == 3 && std::strcmp(argv[1], "--show-picture") == 0)
        return benchmarks::ShowPictureAndReportPeak(argv[2]);
    // mid(2) drops the program's name and the mode, leaving the pictures.
    if (argc >= 3 && std::strcmp(argv[1], "--decode-pictures") == 0)
        return benchmarks::DecodePicturesAndReportPeak(app.arguments().mid(2));

    benchmark::Initialize(&argc, argv);
    // On an X display only what needs one runs; the rest is timed offscreen, where no other
    // program's drawing comes in between.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    // The same flag later picks the list of figures, since each list looks up names that only its
    // own branch registers.
    if (onX) {
        benchmarks::RegisterEndToEnd();
    } else {
        benchmarks::RegisterView();
        benchmarks::RegisterFormats();
        benchmarks::RegisterListing();
        benchmarks::RegisterSlideshow();
        benchmarks::RegisterCopy();
        benchmarks::RegisterBombs();
        benchmarks::RegisterColour();
        benchmarks::RegisterInteraction();
    }
    // The reporter outlives the run because its figures are printed from what it gathered.
    FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (onX)
        reporter.PrintEndToEndFigures();
    else
        reporter.PrintFigures();
    benchmark::Shutdown();
    return 0;
}
