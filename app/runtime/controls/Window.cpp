#include "app/runtime/controls/Window.h"

#include "app/picture/colour/DisplayProfile.h"
#include "app/picture/PictureService.h"
#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace rt {
namespace {

// Says when each window is first on the screen, for whoever watches the program start.
Q_LOGGING_CATEGORY(lcWindow, "tavrel.window", QtWarningMsg)

// How long an unloaded window's last picture may wait for the next window's first paint.
constexpr int LingerLimitMs = 3000;

struct ApplicationState
{
    std::vector<QPointer<Window>> windows;
    // An unloaded window still drawn on the screen, until the next window has painted.
    QPointer<Window> lingering;
    bool ended = false;
    bool mainLoopRunning = false;
};

ApplicationState& state()
{
    static ApplicationState instance;
    return instance;
}

} // namespace

Window::Window() : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    SetBorderStyle(BorderStyle::FixedSingle);
    state().windows.emplace_back(this);
}

Window::~Window()
{
    auto& windows = state().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void Window::Load()
{
    if (loaded_)
        return;
    loaded_ = true;
    Form_Load();
}

void Window::Show(ShowMode mode, Window* owner)
{
    if (unloaded_ || state().ended)
        return;
    if (owner)
        setOwner(*owner);
    if (mode == ShowMode::Modeless || modalLoop_) {
        show();
        raise();
        activateWindow();
        return;
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    QPointer<Window> guard(this);
    loop.exec(QEventLoop::DialogExec);
    if (guard) {
        modalLoop_ = nullptr;
        setWindowModality(Qt::NonModal);
    }
}

void Window::setOwner(Window& owner)
{
    // Qt gives a parentless widget no transient parent, and X11 window managers keep only dialogs
    // over their owners; the window is made a dialog before its native window exists.
    if (windowType() != Qt::Dialog)
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    owner.createWinId();
    createWinId();
    windowHandle()->setTransientParent(owner.windowHandle());
}

void Window::Hide()
{
    if (unloaded_)
        return;
    hide();
    if (modalLoop_)
        modalLoop_->exit();
    emit Hidden();
}

bool Window::Unload()
{
    if (unloaded_)
        return true;
    int cancel = 0;
    Form_Unload(cancel);
    if (cancel != 0)
        return false;
    discard();
    if (endsApplication_)
        EndApplication();
    return true;
}

void Window::discard()
{
    unloaded_ = true;
    for (Timer* timer : findChildren<Timer*>())
        timer->Stop();
    // The last modeless window on the screen keeps its picture there, taking no input, until the
    // window that follows it has painted, so that the screen is never empty between the two (the
    // splash and the main window). It is unloaded all the same.
    const auto& windows = state().windows;
    const bool lastOnScreen = isVisible() && !modalLoop_ && !state().ended
                              && std::none_of(windows.begin(), windows.end(), [this](const QPointer<Window>& w) {
                                     return w && w != this && w->isVisible();
                                 });
    if (lastOnScreen) {
        releaseLingering();
        state().lingering = this;
        QTimer::singleShot(LingerLimitMs, this, [] { releaseLingering(); });
    } else {
        hide();
        deleteLater();
    }
    if (modalLoop_)
        modalLoop_->exit();
    emit Unloaded();
    // As on the old platform, the application ends once no window is loaded when its handlers are
    // done; a hand-over that unloads one window and then shows the next keeps it going.
    if (state().mainLoopRunning && !state().ended)
        QTimer::singleShot(0, qApp, [] {
            const auto& windows = state().windows;
            const bool anyLoaded = std::any_of(windows.begin(), windows.end(),
                                               [](const QPointer<Window>& w) { return w && !w->IsUnloaded(); });
            if (!anyLoaded)
                EndApplication();
        });
}

void Window::SetIcon(const Picture& picture)
{
    // An icon file gives all its sizes; only a file that yields none falls back to the picture's own
    // decode, which is its built-in copy when it has one.
    QIcon icon;
    if (!picture.SourcePath().isEmpty()) {
        for (const QImage& image : PictureService::DecodeEverySize(picture.SourcePath()))
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.availableSizes().isEmpty()) {
        setWindowIcon(icon);
        return;
    }
    const QImage image = picture.ImageFor();
    if (!image.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void Window::SetPicture(const Picture& picture)
{
    const QImage image = picture.ImageFor();
    if (image.isNull())
        return;
    background_ = image;
    update();
}

void Window::releaseLingering()
{
    if (Window* window = state().lingering) {
        state().lingering = nullptr;
        window->hide();
        window->deleteLater();
    }
}

void Window::paintEvent(QPaintEvent* event)
{
    if (!background_.isNull()) {
        QPainter painter(this);
        // Printed pages are in sRGB, whatever the screen's colours.
        const bool printing = painter.paintEngine()->type() != QPaintEngine::Raster;
        painter.drawImage(QPointF(0, 0), printing ? ForPrinting(background_) : background_);
    }
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        qCInfo(lcWindow) << metaObject()->className() << "painted";
        // The window that went before leaves the screen with this paint.
        if (state().lingering && state().lingering != this)
            releaseLingering();
    }
}

void Window::mouseReleaseEvent(QMouseEvent* event)
{
    if (unloaded_)
        return;
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
    QWidget::mouseReleaseEvent(event);
}

void Window::SetClientSize(double widthTwips, double heightTwips)
{
    setFixedSize(TwipsToWholePixels(widthTwips), TwipsToWholePixels(heightTwips));
}

void Window::SetBorderStyle(BorderStyle style)
{
    if (style == BorderStyle::None) {
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
        return;
    }
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
}

void Window::closeEvent(QCloseEvent* event)
{
    // The close box, the system menu and Alt+F4 unload the window, unless its handler cancels.
    event->ignore();
    if (!state().ended)
        Unload();
}

void Window::keyPressEvent(QKeyEvent* event)
{
    // Only keys that no control took reach the window. Enter chooses the command button with the
    // focus, else the default button; Esc chooses the cancel button.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    CommandButton* chosen = nullptr;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        chosen = qobject_cast<CommandButton*>(focusWidget());
        if (!chosen) {
            for (CommandButton* button : findChildren<CommandButton*>()) {
                if (button->IsDefault())
                    chosen = button;
            }
        }
    } else if (plain && event->key() == Qt::Key_Escape) {
        for (CommandButton* button : findChildren<CommandButton*>()) {
            if (button->IsCancel())
                chosen = button;
        }
    }
    if (chosen && chosen->isEnabled() && chosen->isVisible()) {
        chosen->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Window::showEvent(QShowEvent* event)
{
    if (!centred_) {
        centred_ = true;
        const QWindow* owner = windowHandle() ? windowHandle()->transientParent() : nullptr;
        // The frame, where the window system has told it yet, is centred with the window.
        if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
            const QRect frame = frameGeometry();
            move(screen->availableGeometry().center() - (frame.center() - frame.topLeft()));
        }
    }
    QWidget::showEvent(event);
}

void EndApplication()
{
    ApplicationState& app = state();
    if (app.ended)
        return;
    app.ended = true;
    const std::vector<QPointer<Window>> windows = app.windows;
    for (const QPointer<Window>& window : windows) {
        if (window && !window->unloaded_)
            window->discard();
    }
    Window::releaseLingering();
    if (app.mainLoopRunning)
        QCoreApplication::exit(0);
}

bool ApplicationHasEnded()
{
    return state().ended;
}

int RunApplication()
{
    if (state().ended)
        return 0;
    state().mainLoopRunning = true;
    const int code = QApplication::exec();
    state().mainLoopRunning = false;
    return code;
}

void ResetApplicationForTesting()
{
    Window::releaseLingering();
    state().ended = false;
}

} // namespace rt
