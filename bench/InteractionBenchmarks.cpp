// What the user waits for, from the input event delivered to the real control to the frame that
// paints the picture flushed, each beside its yardstick in the same run.
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"
#include "bench/SwapWindows.h"

#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "main_window/Form1.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

namespace benchmarks {
namespace {

using Clock = QElapsedTimer;

// Notes when the frame that paints a watched widget is done: painted whole and flushed to the
// screen, with whatever else changed in that window. The watch passes the window's update request on
// itself to see its end; a paint outside one (a repaint at once) ends at its own end.
class PaintWatch : public QObject
{
public:
    using Watched = std::function<bool(QObject*)>;

    explicit PaintWatch(Watched watched) : watched_(std::move(watched)) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

    void Arm(const Clock* clock)
    {
        clock_ = clock;
        doneAt_ = -1;
        painted_ = false;
    }
    bool Done() const { return doneAt_ >= 0; }
    // Nanoseconds on the armed clock when the frame was done.
    qint64 DoneAt() const { return doneAt_; }
    // Runs the event loop until the frame is done.
    void Wait() const
    {
        while (!Done())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::function<void()> afterPaint;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!clock_ || Done() || event == passing_)
            return false;
        if (event->type() == QEvent::UpdateRequest && object->isWidgetType()
            && static_cast<QWidget*>(object)->isWindow() && !updating_) {
            updating_ = true;
            pass(object, event);
            updating_ = false;
            if (painted_)
                finish();
            return true;
        }
        if (event->type() != QEvent::Paint || painted_ || !watched_(object))
            return false;
        pass(object, event);
        painted_ = true;
        if (!updating_)
            finish();
        return true;
    }

private:
    // Delivers the event on, through every other filter, while this one lets it by.
    void pass(QObject* object, QEvent* event)
    {
        QEvent* const outer = passing_;
        passing_ = event;
        QCoreApplication::sendEvent(object, event);
        passing_ = outer;
    }

    void finish()
    {
        doneAt_ = clock_->nsecsElapsed();
        if (afterPaint)
            afterPaint();
    }

    Watched watched_;
    const Clock* clock_ = nullptr;
    QEvent* passing_ = nullptr;
    bool updating_ = false;
    bool painted_ = false;
    qint64 doneAt_ = -1;
};

// A press and a release of the left button at `position` of `widget`, as the window system delivers them.
void click(QWidget* widget, const QPoint& position)
{
    const QPointF local(position), global(widget->mapToGlobal(position));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void clickCommand(Form1& form, int index)
{
    click(form.Command1[index], form.Command1[index]->rect().center());
}

void clickEntry(Form1& form, int row)
{
    QWidget* viewport = form.File1->viewport();
    const QRect entry = form.File1->visualRect(form.File1->model()->index(row, 0));
    click(viewport, entry.center());
}

void settle()
{
    rt::PictureService::WaitForPrefetches();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The main view painting the picture set last, not the one before while that is being decoded.
bool isMainView(QObject* object)
{
    rt::Image* view = support::Viewer().Image1;
    return object == view && !view->PictureIsPending();
}

void record(benchmark::State& state, const PaintWatch& watch)
{
    state.SetIterationTime(double(watch.DoneAt()) / 1e9);
}

// A click on another entry of a folder of photos, nothing of them decoded yet.
void clickAnEntry(benchmark::State& state)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::StepFolder());
    PaintWatch watch(isMainView);
    int row = 0;
    for (auto _ : state) {
        row = row == 0 ? 2 : 0;
        rt::PictureService::ClearCache();
        settle();
        Clock clock;
        watch.Arm(&clock);
        clock.start();
        clickEntry(form, row);
        watch.Wait();
        record(state, watch);
    }
    if (form.CurrentIndex != row + 1 || !form.Image1->ShowsPicture())
        state.SkipWithError("the click did not show its picture");
}

// djpeg of a 1 x 1 JPEG: the tool's own start and end, to take from its figure.
void djpegStart(benchmark::State& state)
{
    const QString path = QDir(inputs::Folder()).filePath(QStringLiteral("one-pixel.jpg"));
    if (!QFileInfo::exists(path)) {
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::white);
        pixel.save(path, "JPG");
    }
    for (auto _ : state) {
        if (!support::Run({QStringLiteral("djpeg"), QStringLiteral("-scale"), QStringLiteral("1/8"),
                           QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path})) {
            state.SkipWithError("djpeg did not run");
            break;
        }
    }
}

// Nanoseconds from a press delivered by `press` to the frame that `watch` waits for painted.
double pressToPaint(PaintWatch& watch, const std::function<void()>& press)
{
    settle();
    Clock clock;
    watch.Arm(&clock);
    clock.start();
    press();
    watch.Wait();
    return double(watch.DoneAt());
}

// "向下" from the first photo once the next was decoded ahead, in turns with a bare widget that
// swaps in a ready pixmap at a press and with the same swap at a click on a push button, so that
// the three see the same state of a shared machine.
void stepToTheNextPicture(benchmark::State& state)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::StepFolder());
    SwappingWidget bare(form.Image1->size());
    bare.show();
    ButtonSwappingWindow atButton(form);
    atButton.show();
    settle();
    PaintWatch watch([&](QObject* object) {
        return isMainView(object) || object == &bare || object == atButton.Picture();
    });
    std::vector<double> stepNs, bareNs, buttonNs;
    for (auto _ : state) {
        form.File1->SetListIndex(0);
        stepNs.push_back(pressToPaint(watch, [&] { clickCommand(form, CommandBar::Next); }));
        if (form.CurrentIndex != 2 || !form.Image1->ShowsPicture()) {
            state.SkipWithError("the step did not show the second picture");
            return;
        }
        bareNs.push_back(pressToPaint(watch, [&] { click(&bare, bare.rect().center()); }));
        buttonNs.push_back(pressToPaint(watch, [&] { click(atButton.Button(), atButton.Button()->rect().center()); }));
    }
    state.counters["step_ms"] = support::Median(stepNs) / 1e6;
    state.counters["bare_swap_ms"] = support::Median(bareNs) / 1e6;
    state.counters["button_swap_ms"] = support::Median(buttonNs) / 1e6;
}

// The same step and the bare swap each alone, a hundred times in a row: what each costs while the
// machine keeps its caches for it.
void stepToTheNextPictureAlone(benchmark::State& state)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::StepFolder());
    PaintWatch watch(isMainView);
    for (auto _ : state) {
        form.File1->SetListIndex(0);
        state.SetIterationTime(pressToPaint(watch, [&] { clickCommand(form, CommandBar::Next); }) / 1e9);
    }
    if (form.CurrentIndex != 2 || !form.Image1->ShowsPicture())
        state.SkipWithError("the step did not show the second picture");
}

void swapAReadyPixmapAlone(benchmark::State& state)
{
    SwappingWidget widget(support::Viewer().Image1->size());
    widget.show();
    PaintWatch watch([&widget](QObject* object) { return object == &widget; });
    for (auto _ : state)
        state.SetIterationTime(pressToPaint(watch, [&] { click(&widget, widget.rect().center()); }) / 1e9);
}

// Ten clicks on "向下", 40 ms apart, through 24 MP photos, from the moment the first is shown: the
// time from the last click to the last picture painted. A click that comes while the window is busy
// waits, as the window system queues it.
void stepTenTimesQuickly(benchmark::State& state)
{
    constexpr int Clicks = 10;
    constexpr qint64 Apart = 40'000'000;
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::SlideshowFolder());
    PaintWatch watch(isMainView);
    for (auto _ : state) {
        rt::PictureService::ClearCache();
        form.File1->SetListIndex(0);
        form.Image1->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Clock clock;
        clock.start();
        for (int i = 0; i < Clicks; ++i) {
            while (clock.nsecsElapsed() < i * Apart)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (i == Clicks - 1)
                watch.Arm(&clock);
            clickCommand(form, CommandBar::Next);
        }
        watch.Wait();
        state.SetIterationTime(double(watch.DoneAt() - (Clicks - 1) * Apart) / 1e9);
        if (form.CurrentIndex != Clicks + 1) {
            state.SkipWithError("the steps did not end on the eleventh picture");
            break;
        }
    }
}

// "放大" on a photo shown while zoomed out, so that the new frame is larger than the picture shown.
void zoomInPastTheShownPicture(benchmark::State& state)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::StepFolder());
    PaintWatch watch(isMainView);
    for (auto _ : state) {
        rt::PictureService::ClearCache();
        form.Command1_Click(CommandBar::StandardSize);
        form.Command1_Click(CommandBar::ZoomOut);
        form.File1->SetListIndex(1);
        settle();
        Clock clock;
        watch.Arm(&clock);
        clock.start();
        clickCommand(form, CommandBar::ZoomIn);
        watch.Wait();
        record(state, watch);
    }
    form.Command1_Click(CommandBar::StandardSize);
}

// "预览" on the photo just shown, until the preview's picture is painted; the window then closes.
void openThePreview(benchmark::State& state)
{
    Form1& form = support::Viewer();
    support::OpenFolder(form, inputs::StepFolder());
    PaintWatch watch([](QObject* object) {
        const Form6* preview = Forms::Form6().Get();
        return preview && object == preview->Image1;
    });
    watch.afterPaint = [] {
        QTimer::singleShot(0, qApp, [] {
            if (Form6* preview = Forms::Form6().Get())
                preview->Unload();
        });
    };
    for (auto _ : state) {
        rt::PictureService::ClearCache();
        form.File1->SetListIndex(0);
        settle();
        Clock clock;
        watch.Arm(&clock);
        clock.start();
        clickCommand(form, CommandBar::Preview);
        if (!watch.Done()) {
            state.SkipWithError("the preview did not paint its picture");
            break;
        }
        record(state, watch);
    }
}

// Milliseconds from starting `program` with `arguments` to the first line of its output that holds
// `signal`; the program is then ended. Negative when no such line came.
double msToLine(const QString& program, const QStringList& arguments, const QByteArray& signal)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The viewer says when each window first painted under this category, which is off by default.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrel.window.info=true"));
    process.setProcessEnvironment(environment);
    Clock clock;
    clock.start();
    process.start(program, arguments);
    double ms = -1;
    while (ms < 0 && process.waitForReadyRead(30000)) {
        while (process.canReadLine()) {
            if (process.readLine().contains(signal)) {
                ms = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    process.kill();
    process.waitForFinished(30000);
    return ms;
}

// Cold starts of the viewer to its splash window's first paint done, and of a minimal Qt 6 window
// showing the same picture, in turns, so that both see the same state of a shared machine.
void startToPicture(benchmark::State& state)
{
    const QString folder = QFileInfo(QCoreApplication::applicationDirPath()).dir().path();
    const QString viewer = QDir(folder).filePath(QStringLiteral("tavrelpic"));
    const QString minimal = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrel_minimal_window"));
    const QString picture = QDir(folder).filePath(QStringLiteral("syspic/tavrelPIC.jpg"));
    std::vector<double> viewerMs, minimalMs;
    for (auto _ : state) {
        viewerMs.push_back(msToLine(viewer, {}, QByteArrayLiteral("Form3 painted")));
        minimalMs.push_back(msToLine(minimal, {picture}, QByteArrayLiteral("painted")));
        if (viewerMs.back() < 0 || minimalMs.back() < 0) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
    }
    state.counters["viewer_ms"] = support::Median(viewerMs);
    state.counters["minimal_ms"] = support::Median(minimalMs);
}

void manual(benchmark::internal::Benchmark* benchmark, int repetitions = 5)
{
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

} // namespace

void RegisterInteraction()
{
    manual(benchmark::RegisterBenchmark("user/click-entry/baseline", clickAnEntry)->Iterations(6));
    benchmark::RegisterBenchmark("user/djpeg-start", djpegStart)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("user/step-prefetched", stepToTheNextPicture)
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    manual(benchmark::RegisterBenchmark("user/step-prefetched-alone", stepToTheNextPictureAlone)->Iterations(20));
    manual(benchmark::RegisterBenchmark("user/swap-ready-pixmap-alone", swapAReadyPixmapAlone)->Iterations(20));
    manual(benchmark::RegisterBenchmark("user/ten-quick-steps", stepTenTimesQuickly)->Iterations(2));
    manual(benchmark::RegisterBenchmark("user/zoom-in-past-picture", zoomInPastTheShownPicture)->Iterations(6));
    manual(benchmark::RegisterBenchmark("user/open-preview", openThePreview)->Iterations(6));
    benchmark::RegisterBenchmark("user/start", startToPicture)->Iterations(41)->Unit(benchmark::kMillisecond);
}

} // namespace benchmarks
