/*
 * Gives Qt's accessibility a factory that picks an interface by class name. Qt asks with the
 * object's own class and then with its base classes, so a window derived from rt::Window still
 * gets the window interface.
 */
#include "app/runtime/Accessibility.h"

#include "app/runtime/Controls.h"
#include "app/runtime/Image.h"
#include "app/runtime/Window.h"

#include <QAccessibleWidget>

namespace rt {
namespace {

class WindowAccessible : public QAccessibleWidget
{
public:
    explicit WindowAccessible(Window* window) : QAccessibleWidget(window, QAccessible::Window) {}

    // Asked of the window at each query, so the Window role given to the base class does not
    // decide the answer.
    QAccessible::Role role() const override
    {
        return static_cast<const Window*>(widget())->Role() == WindowRole::Dialog ? QAccessible::Dialog
                                                                                   : QAccessible::Window;
    }
};

class ImageAccessible : public QAccessibleWidget, public QAccessibleImageInterface
{
public:
    explicit ImageAccessible(Image* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override
    {
        // Only the description comes from the picture's file; the name and the other texts stay
        // those of the widget.
        if (kind == QAccessible::Description)
            return static_cast<const Image*>(widget())->ShownFileName();
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the exact interface must come before the conversion to void*, because with
        // two base classes the two pointers differ.
        if (type == QAccessible::ImageInterface)
            return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override { return text(QAccessible::Description); }
    QSize imageSize() const override { return widget()->size(); }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint(0, 0)); }
};

QAccessibleInterface* runtimeControls(const QString& className, QObject* object)
{
    if (className == QLatin1String("rt::Window"))
        return new WindowAccessible(static_cast<Window*>(object));
    if (className == QLatin1String("rt::Image"))
        return new ImageAccessible(static_cast<Image*>(object));
    if (className == QLatin1String("rt::PictureBox"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    // Null tells Qt that this factory does not know the class, so it goes on looking.
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    // The initialiser of a static local runs once, so later calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(runtimeControls);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace rt
