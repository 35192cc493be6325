#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "app/Module1.h"
#include "app/picture/PictureService.h"
#include "app/picture/PictureService.h"
#include "main_window/Form1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace benchmarks {
namespace {

constexpr int Steps = 40;
constexpr int IntervalMs = 500;

// Notes the moment the view is drawn after each step of the show.
class StepClock : public QObject
{
public:
    StepClock(Form1& form, QElapsedTimer& clock) : form_(form), clock_(clock)
    {
        form.Image1->installEventFilter(this);
        connect(form.File1, &rt::FileListBox::Click, this, [this] { stepped_ = true; });
    }
    ~StepClock() override { form_.Image1->removeEventFilter(this); }

    std::vector<qint64> drawnNs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == form_.Image1 && event->type() == QEvent::Paint && stepped_) {
            stepped_ = false;
            drawnNs.push_back(clock_.nsecsElapsed());
        }
        return false;
    }

private:
    Form1& form_;
    QElapsedTimer& clock_;
    bool stepped_ = false;
};

// The slideshow at 500 ms over 24 MP photos, each decoded ahead while the one before is shown: the
// time from one step's picture drawn to the next's, against the interval.
void slideshowCadence(benchmark::State& state)
{
    const QString folder = inputs::SlideshowFolder();
    Form1& form = support::Viewer();
    form.File1->SetPattern(Form1::AllPicturesPattern);
    std::vector<double> stepsMs;
    std::atomic<int> uiDecodes{0};
    for (auto _ : state) {
        support::OpenFolder(form, folder);
        // A step whose picture was not decoded ahead decodes it on the UI thread.
        rt::PictureService::SetDecodeObserverForTesting([&uiDecodes](const QString&, const QSize&) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++uiDecodes;
        });
        QElapsedTimer clock;
        StepClock steps(form, clock);
        Module1::PlayInterval = IntervalMs;
        clock.start();
        form.Command1_Click(CommandBar::Play);
        const qint64 playedNs = clock.nsecsElapsed();
        while (form.Timer2->Enabled() && int(steps.drawnNs.size()) < Steps)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form.Command1_Click(CommandBar::Stop);
        qint64 previous = playedNs;
        for (qint64 drawn : steps.drawnNs) {
            stepsMs.push_back(double(drawn - previous) / 1e6);
            previous = drawn;
        }
        rt::PictureService::WaitForPrefetches();
        // The count lives on this frame; the benchmarks after this one decode too.
        rt::PictureService::SetDecodeObserverForTesting({});
    }
    if (int(stepsMs.size()) != Steps) {
        state.SkipWithError("the show did not make its 40 steps");
        return;
    }
    std::vector<double> sorted = stepsMs;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[Steps / 2 - 1] + sorted[Steps / 2]) / 2;
    double worst = 0;
    for (double step : stepsMs)
        worst = std::max(worst, std::abs(step - IntervalMs));
    state.counters["median_step_ms"] = median;
    state.counters["shortest_step_ms"] = sorted.front();
    state.counters["longest_step_ms"] = sorted.back();
    state.counters["median_off_fraction"] = std::abs(median - IntervalMs) / IntervalMs;
    state.counters["worst_off_fraction"] = worst / IntervalMs;
    state.counters["decoded_on_the_ui_thread"] = uiDecodes.load();
}

} // namespace

void RegisterSlideshow()
{
    benchmark::RegisterBenchmark("slideshow/cadence", slideshowCadence)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace benchmarks
