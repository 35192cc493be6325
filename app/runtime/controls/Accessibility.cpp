/*
 * Supplies the accessible interfaces that Qt hands to screen readers for five of the runtime's
 * widget classes. Once InstallAccessibility has registered the factory, Qt calls runtimeControls
 * with a class name and an object, and keeps the interface it returns. The interfaces copy no
 * text, value or geometry: they read the live widget at every call, so a change in a control shows
 * at the next query. Most of them override a few answers and leave the rest to QAccessibleWidget.
 * The window's picture has no widget, so WindowAccessible makes, registers and deletes that
 * interface itself.
 */
#include "app/runtime/controls/Accessibility.h"

#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Image.h"
#include "app/runtime/controls/Slider.h"
#include "app/runtime/controls/Window.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>

namespace rt {
namespace {

// What the image says it shows: the text a form gave it, or the name of its file.
QString describedAs(const Image* image)
{
    const QString given = image->accessibleDescription();
    return given.isEmpty() ? image->ShownFileName() : given;
}

// The picture a window draws as its background, which is no widget of its own.
class WindowPictureAccessible : public QAccessibleInterface, public QAccessibleImageInterface
{
public:
    explicit WindowPictureAccessible(Window* window) : window_(window) {}

    // The QPointer turns null when the window is destroyed, so a reader still holding this
    // interface finds it invalid rather than reaching a dead window.
    bool isValid() const override { return window_ && window_->HasPicture(); }
    // With no QObject behind it, Qt can't tie this interface's life to an object's; its owner has
    // to register and delete it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(window_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Graphic; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !window_ || !window_->isVisible();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (!window_)
            return QString();
        if (kind == QAccessible::Name)
            return window_->PictureAccessibleName();
        if (kind == QAccessible::Description)
            return window_->PictureAccessibleDescription();
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // The part of the picture inside the window.
    QRect rect() const override
    {
        if (!window_ || !window_->isVisible())
            return QRect();
        // The picture lies at the window's top left corner at its own size, so the intersection
        // cuts what runs past the edges: an 800 by 600 picture in a 640 by 480 window gives 640 by
        // 480.
        const QRect shown = QRect(QPoint(0, 0), window_->PictureSize()) & window_->rect();
        return shown.translated(window_->mapToGlobal(QPoint(0, 0)));
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: with two base classes the image part
        // lies at another address than the object itself, and the caller turns the bare pointer
        // straight back into that interface.
        return type == QAccessible::ImageInterface ? static_cast<QAccessibleImageInterface*>(this) : nullptr;
    }
    QString imageDescription() const override { return text(QAccessible::Description); }
    // Size and position are those of the visible part on the screen, so both are empty or zero
    // while the window is hidden.
    QSize imageSize() const override { return rect().size(); }
    QPoint imagePosition() const override { return rect().topLeft(); }

private:
    QPointer<Window> window_;
};

// A window whose picture is shown holds it as its last child, after its controls.
class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(Window* window) : QAccessibleWidget(window, QAccessible::Window) {}

    ~WindowAccessible() override
    {
        // An id of 0 means the picture was never asked for; otherwise this both unregisters and
        // deletes the interface.
        if (pictureId_)
            QAccessible::deleteAccessibleInterface(pictureId_);
    }

    QAccessible::Role role() const override
    {
        // The role is asked for at each call, so it follows the form's current role and not the
        // one given to the constructor.
        return form()->Role() == WindowRole::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }

    // child, indexOfChild and this count must agree: with three controls and a picture the count
    // is 4 and the picture has index 3.
    int childCount() const override { return QAccessibleWidget::childCount() + (form()->HasPicture() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        if (index == QAccessibleWidget::childCount() && form()->HasPicture())
            return picture();
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The id is tested first so that a mere lookup doesn't create the interface. A reader may
        // still hold the picture's interface after the picture is gone, and then gets -1.
        if (pictureId_ && child == QAccessible::accessibleInterface(pictureId_))
            return form()->HasPicture() ? QAccessibleWidget::childCount() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Controls lie over the background, so they are tried before the picture.
        if (QAccessibleInterface* control = QAccessibleWidget::childAt(x, y))
            return control;
        if (!form()->HasPicture())
            return nullptr;
        QAccessibleInterface* shown = picture();
        return shown->rect().contains(x, y) ? shown : nullptr;
    }

private:
    Window* form() const { return static_cast<Window*>(widget()); }

    QAccessibleInterface* picture() const
    {
        // Made on first demand and registered once; later calls return the same interface, which
        // lets indexOfChild compare pointers. The id is mutable because the const queries lead
        // here.
        if (!pictureId_)
            pictureId_ = QAccessible::registerAccessibleInterface(new WindowPictureAccessible(form()));
        return QAccessible::accessibleInterface(pictureId_);
    }

    mutable QAccessible::Id pictureId_ = 0;
};

class ImageAccessible : public QAccessibleWidget, public QAccessibleImageInterface
{
public:
    explicit ImageAccessible(Image* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description)
            return describedAs(static_cast<const Image*>(widget()));
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override { return text(QAccessible::Description); }
    // This is the size of the control on the form, in the same terms as the position below.
    QSize imageSize() const override { return widget()->size(); }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint(0, 0)); }
};

// A picture box is described by what the picture in it shows.
class PictureBoxAccessible : public QAccessibleWidget
{
public:
    explicit PictureBoxAccessible(PictureBox* box) : QAccessibleWidget(box, QAccessible::Pane) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        // Only an empty description is filled in from the picture; names and other texts pass
        // through as they are.
        if (kind != QAccessible::Description || !own.isEmpty())
            return own;
        const auto* box = static_cast<const PictureBox*>(widget());
        // Only images placed directly in the client area count, and the first in child order
        // speaks for the box; with none the description stays empty.
        const auto images = box->ClientArea()->findChildren<Image*>(Qt::FindDirectChildrenOnly);
        return images.isEmpty() ? QString() : describedAs(images.first());
    }
};

// Qt's own slider interface speaks the bare position; this one the value the position stands for.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit SliderAccessible(Slider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->Value() * factor(); }
    // The inverse of currentValue, rounded to a whole position: with a factor of 10, a request for
    // 74 sets position 7, which then reads back as 70. The factor must not be zero.
    void setCurrentValue(const QVariant& value) override { slider()->SetValue(qRound(value.toDouble() / factor())); }
    QVariant maximumValue() const override { return slider()->maximum() * factor(); }
    QVariant minimumValue() const override { return slider()->minimum() * factor(); }
    QVariant minimumStepSize() const override { return slider()->singleStep() * factor(); }

private:
    Slider* slider() const { return static_cast<Slider*>(widget()); }
    int factor() const { return slider()->SpokenValueFactor(); }
};

// The caption without its access key's "&", an "&&" standing for one "&".
QString withoutAccessKey(const QString& caption)
{
    QString plain;
    for (int i = 0; i < caption.size(); ++i) {
        // Skips the "&" and takes the next character unseen, so "Save && E&xit" becomes "Save &
        // Exit". A lone "&" at the end has nothing to mark and is kept.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        plain.append(caption.at(i));
    }
    return plain;
}

// A command button as Qt's own interface shows one, but related to nothing: Qt relates a button to
// every object that receives its clicks, which here is the window, as if the button drove it.
class CommandButtonAccessible : public QAccessibleWidget
{
public:
    explicit CommandButtonAccessible(CommandButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) {
            // A name set on the button wins over its caption.
            const QString name = button()->accessibleName();
            return name.isEmpty() ? withoutAccessKey(button()->text()) : name;
        }
        // Taken from the raw caption, since the "&" that marks the key is gone from the name:
        // "&Open" gives Alt+O in the platform's notation.
        if (kind == QAccessible::Accelerator)
            return QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.defaultButton = button()->isDefault();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // animateClick shows the button down and clicks it a moment later from a timer, so this
        // returns before the click's handlers run, and one that opens a modal window doesn't hold
        // up the caller.
        if (button()->isEnabled())
            button()->animateClick();
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action != pressAction())
            return QAccessibleWidget::keyBindingsForAction(action);
        const QString key = text(QAccessible::Accelerator);
        return key.isEmpty() ? QStringList() : QStringList{key};
    }

private:
    CommandButton* button() const { return static_cast<CommandButton*>(widget()); }
};

// Qt tries the object's own class name first and then its base classes', so a form derived from
// Window is still matched here. The names must equal the meta-object's, namespace included, or the
// control silently falls back to Qt's own interface, as it does on a null return.
QAccessibleInterface* runtimeControls(const QString& className, QObject* object)
{
    if (className == QLatin1String("rt::Window"))
        return new WindowAccessible(static_cast<Window*>(object));
    if (className == QLatin1String("rt::Image"))
        return new ImageAccessible(static_cast<Image*>(object));
    if (className == QLatin1String("rt::PictureBox"))
        return new PictureBoxAccessible(static_cast<PictureBox*>(object));
    if (className == QLatin1String("rt::Slider"))
        return new SliderAccessible(static_cast<Slider*>(object));
    if (className == QLatin1String("rt::CommandButton"))
        return new CommandButtonAccessible(static_cast<CommandButton*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    // A static local is initialised once, at the first call, which is what makes repeated calls
    // harmless.
    static const bool installed = [] {
        QAccessible::installFactory(runtimeControls);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace rt
