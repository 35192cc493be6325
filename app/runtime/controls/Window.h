#pragma once

#include "app/picture/Picture.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace rt {

enum class ShowMode { Modeless, Modal };
enum class BorderStyle { FixedSingle, None };
// What a screen reader announces the window as.
enum class WindowRole { Frame, Dialog };

// A window with the old platform's life: created and loaded on its first showing, shown modal or
// modeless, hidden with its state kept, or unloaded, which destroys it with its controls and timers.
class Window : public QWidget
{
    Q_OBJECT

public:
    Window();
    ~Window() override;

    // Runs the load handler once; its WindowInstance calls it right after creating the window.
    void Load();

    // Modal: returns once the window is hidden or unloaded; other windows take no input meanwhile,
    // and their timers keep ticking. A window shown with an owner is its owner's dialog: the window
    // system keeps it over its owner (X11's WM_TRANSIENT_FOR, Wayland's xdg_toplevel parent), and
    // it is centred on its owner's screen.
    void Show(ShowMode mode = ShowMode::Modeless, Window* owner = nullptr);
    void Hide();
    // Runs the unload handler, which may cancel; otherwise the window goes. Returns false on cancel.
    bool Unload();
    bool IsUnloaded() const { return unloaded_; }
    bool IsShownModal() const { return modalLoop_ != nullptr; }

    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    // A picture that cannot be decoded leaves the icon as it was.
    void SetIcon(const Picture& picture);
    // The background picture, drawn at its natural size from the top-left corner.
    void SetPicture(const Picture& picture);
    bool HasPicture() const { return !background_.isNull(); }
    QSize PictureSize() const { return background_.deviceIndependentSize().toSize(); }
    // What a screen reader is told of the background picture: what it is and what it shows.
    void SetPictureAccessibleText(const QString& name, const QString& description)
    {
        pictureName_ = name;
        pictureDescription_ = description;
    }
    QString PictureAccessibleName() const { return pictureName_; }
    QString PictureAccessibleDescription() const { return pictureDescription_; }
    void SetClientSize(double widthTwips, double heightTwips);
    void SetBorderStyle(BorderStyle style);
    void SetRole(WindowRole role) { role_ = role; }
    WindowRole Role() const { return role_; }
    // What a screen reader calls a window that shows no caption.
    void SetAccessibleName(const QString& name) { setAccessibleName(name); }

    // The main window ends the application when it goes.
    void SetEndsApplicationOnUnload(bool ends) { endsApplication_ = ends; }

    // Every window goes at once, with no unload handler, nested modal showings included.
    friend void EndApplication();

signals:
    // A click on the window itself, outside its controls.
    void Click();
    void Hidden();
    void Unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload(int& cancel) { Q_UNUSED(cancel) }

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void discard();
    void setOwner(Window& owner);
    static void releaseLingering();
    friend void ResetApplicationForTesting();

    QImage background_;
    QString pictureName_;
    QString pictureDescription_;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool centred_ = false;
    bool painted_ = false;
    bool endsApplication_ = false;
    WindowRole role_ = WindowRole::Frame;
    QEventLoop* modalLoop_ = nullptr;
};

void EndApplication();
bool ApplicationHasEnded();
// Runs the application's event loop; an end of the application leaves it.
int RunApplication();

// Holds the one instance of a window class, as the old platform kept one per form: showing a window
// that is not loaded creates it and runs its load handler first. The members are defined out of the
// class, so that a form's own file can instantiate them and others call them knowing only its name.
template <class T>
class WindowInstance
{
public:
    T* Get() const;
    bool IsLoaded() const;
    T& Load();
    void Show(ShowMode mode = ShowMode::Modeless, Window* owner = nullptr);

private:
    QPointer<T> window_;
};

template <class T>
T* WindowInstance<T>::Get() const
{
    return IsLoaded() ? window_.data() : nullptr;
}

template <class T>
bool WindowInstance<T>::IsLoaded() const
{
    return window_ && !window_->IsUnloaded();
}

template <class T>
T& WindowInstance<T>::Load()
{
    if (!IsLoaded()) {
        window_ = new T;
        window_->Load();
    }
    return *window_;
}

template <class T>
void WindowInstance<T>::Show(ShowMode mode, Window* owner)
{
    Load().Show(mode, owner);
}

// Tests start each case with no ended application.
void ResetApplicationForTesting();

} // namespace rt
