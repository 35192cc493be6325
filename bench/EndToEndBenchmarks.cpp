// A step as the user gets it on an X display: the click sent through the X server, and the screen
// read back from the server until the picture on it has changed. The viewer and its yardsticks
// take turns, so that all of them see the same state of a shared machine.
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"
#include "bench/SwapWindows.h"

#include "app/picture/PictureService.h"
#include "main_window/Form1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace benchmarks {
namespace {

// A connection of its own to the X server, as a second program would hold: it moves and clicks the
// pointer through XTest and reads the screen's pixels back.
class XScreen
{
public:
    XScreen() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
        usable_ = xtest && xtest->present;
    }
    ~XScreen() { xcb_disconnect(connection_); }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Usable() const { return usable_; }

    void MovePointer(const QPoint& to)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(to.x()),
                            int16_t(to.y()), 0);
        xcb_flush(connection_);
    }

    // A press and a release of the left button where the pointer is.
    void Click()
    {
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    // The pixels of `area` of the screen as the server holds them; empty when it could not read them.
    QByteArray Read(const QRect& area)
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        const QByteArray pixels(reinterpret_cast<const char*>(xcb_get_image_data(reply)),
                                xcb_get_image_data_length(reply));
        std::free(reply);
        return pixels;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    bool usable_ = false;
};

// Runs the event loop for `ms`, as the program would idle.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds from a click at `at` to the first change of the screen's `area`, while this thread
// runs the program's event loop as it would; negative when nothing changed within two seconds.
double clickToScreen(XScreen& screen, const QPoint& at, const QRect& area)
{
    screen.MovePointer(at);
    // The pointer's arrival (hover, enter) is painted before the click, as it would be by a hand.
    idle(30);
    const QByteArray before = screen.Read(area);
    if (before.isEmpty())
        return -1;
    std::atomic<qint64> changedAt{-1};
    QEventLoop loop;
    std::thread watcher([&] {
        QElapsedTimer clock;
        clock.start();
        screen.Click();
        while (clock.elapsed() < 2000) {
            if (screen.Read(area) != before) {
                changedAt = clock.nsecsElapsed();
                break;
            }
            // A pause between reads keeps them from taking the cores that the program and the
            // server need; it bounds the figure's resolution to a tenth of a millisecond.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    watcher.join();
    return changedAt < 0 ? -1 : double(changedAt) / 1e6;
}

QPoint centreOnScreen(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A patch of `widget` a third of the way in, on the screen: the picture there changes at each step.
QRect patchOnScreen(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(widget->width() / 3, widget->height() / 3)), QSize(16, 16));
}

// A window of the yardsticks, shown right of the viewer's, that never takes the focus from it.
void showBeside(QWidget& window, const QWidget& viewer)
{
    window.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.move(viewer.frameGeometry().right() + 20, viewer.frameGeometry().top());
    window.show();
}

// "向下" from the first photo to the next, decoded ahead, beside a bare window swapping in a ready
// pixmap at a press and the same swap at a click on a push button.
void stepThroughTheServer(benchmark::State& state)
{
    XScreen screen;
    if (!screen.Usable()) {
        state.SkipWithError("no X server with XTest");
        return;
    }
    Form1& form = support::Viewer();
    form.move(0, 0);
    support::OpenFolder(form, inputs::TurnedStepFolder());
    SwappingWidget bare(form.Image1->size());
    showBeside(bare, form);
    ButtonSwappingWindow atButton(form);
    showBeside(atButton, bare);
    idle(200);

    std::vector<double> stepMs, bareMs, buttonMs;
    for (auto _ : state) {
        form.File1->SetListIndex(0);
        rt::PictureService::WaitForPrefetches();
        stepMs.push_back(clickToScreen(screen, centreOnScreen(form.Command1[CommandBar::Next]), patchOnScreen(form.Image1)));
        if (form.CurrentIndex != 2) {
            state.SkipWithError("the step did not show the second picture");
            return;
        }
        bareMs.push_back(clickToScreen(screen, centreOnScreen(&bare), patchOnScreen(&bare)));
        buttonMs.push_back(clickToScreen(screen, centreOnScreen(atButton.Button()), patchOnScreen(atButton.Picture())));
        if (stepMs.back() < 0 || bareMs.back() < 0 || buttonMs.back() < 0) {
            state.SkipWithError("a click did not change the screen");
            return;
        }
    }
    state.counters["step_ms"] = support::Median(stepMs);
    state.counters["bare_swap_ms"] = support::Median(bareMs);
    state.counters["button_swap_ms"] = support::Median(buttonMs);
}

} // namespace

void RegisterEndToEnd()
{
    benchmark::RegisterBenchmark("x11/step-prefetched", stepThroughTheServer)
        ->Iterations(41)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace benchmarks
