#include "app/runtime/dialogs/ProgressDialog.h"

#include "app/runtime/dialogs/MessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <exception>
#include <memory>
#include <pthread.h>
#include <thread>

namespace rt {
namespace {

constexpr int UpdateIntervalMs = 100;
constexpr int BarSteps = 1000;

ProgressWatcher& watcher()
{
    static ProgressWatcher instance;
    return instance;
}

int& delayMs()
{
    static int instance = ProgressDelayMs;
    return instance;
}

bool isUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        // A close box pressed; the program's own closing goes on.
        return event->spontaneous();
    default:
        return false;
    }
}

// Holds back the user's input from every window but the progress dialog, as a modal dialog does
// before it has even shown.
class InputBlocker : public QObject
{
public:
    InputBlocker() { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

    void Allow(QWidget* dialog) { allowed_ = dialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return isUserInput(event) && !isInAllowed(watched);
    }

private:
    bool isInAllowed(QObject* watched) const
    {
        if (!allowed_)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == allowed_;
        if (auto* window = qobject_cast<QWindow*>(watched))
            return window == allowed_->windowHandle();
        return false;
    }

    QPointer<QWidget> allowed_;
};

} // namespace

ProgressDialog::ProgressDialog(QWidget* parent, const QString& label)
    : QDialog(parent), label_(new QLabel(label, this)), bar_(new QProgressBar(this))
{
    setWindowTitle(ApplicationTitle);
    setWindowModality(Qt::ApplicationModal);
    label_->setTextFormat(Qt::PlainText);
    bar_->setRange(0, BarSteps);
    bar_->setValue(0);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

QString ProgressDialog::LabelText() const
{
    return label_->text();
}

void ProgressDialog::ShowProgress(qint64 done, qint64 total)
{
    bar_->setValue(total > 0 ? int(double(done) / double(total) * BarSteps) : 0);
}

void ProgressDialog::PressCancel()
{
    reject();
}

void RunWithProgress(const QString& label, const std::function<void(WorkProgress&)>& work)
{
    WorkProgress progress;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    InputBlocker blocker;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    std::unique_ptr<ProgressDialog> dialog;
    QTimer updates;
    QObject::connect(&updates, &QTimer::timeout, &loop, [&] {
        updates.setInterval(UpdateIntervalMs);
        if (progress.IsCancelled())
            return;
        if (watcher()) {
            if (watcher()({label, progress.Done(), progress.Total()}))
                progress.Cancel();
            return;
        }
        if (!dialog) {
            dialog = std::make_unique<ProgressDialog>(QApplication::activeWindow(), label);
            QObject::connect(dialog.get(), &QDialog::rejected, &loop, [&progress] { progress.Cancel(); });
            blocker.Allow(dialog.get());
            dialog->show();
        }
        dialog->ShowProgress(progress.Done(), progress.Total());
    });
    updates.start(delayMs());

    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "tavrel-task");
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Only the application's end leaves the loop before the work has finished: it leaves every
    // event loop, and one started again returns at once until the application's own has returned.
    // The work is asked to stop, and awaited without the loop.
    if (!finished)
        progress.Cancel();
    worker.join();

    updates.stop();
    dialog.reset();
    QGuiApplication::restoreOverrideCursor();
    if (failure)
        std::rethrow_exception(failure);
}

void SetProgressWatcherForTesting(ProgressWatcher newWatcher)
{
    watcher() = std::move(newWatcher);
}

void SetProgressDelayForTesting(int newDelayMs)
{
    delayMs() = newDelayMs;
}

} // namespace rt
