#include "app/picture/colour/DisplayProfile.h"

#include "app/picture/colour/ColourManagement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace rt {
namespace {

// A larger property is not a display profile.
constexpr quint32 MaxProfileBytes = 8 * 1024 * 1024;

QMutex shownMutex;
QByteArray shown;

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    // The X screen the connection was made for, as DISPLAY names it.
    char* host = nullptr;
    int displayNumber = 0, screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber))
        screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Reading the profile costs two round trips to the X server, and every picture shown asks for it:
// it is read again only for another screen, or once the root window says that a property of its
// changed, as a colour daemon's new profile does. Qt asks the server for those notices.
class ProfileWatch : public QAbstractNativeEventFilter
{
public:
    explicit ProfileWatch(xcb_window_t root) : root_(root) {}

    static ProfileWatch& Instance(xcb_connection_t* connection)
    {
        static ProfileWatch* watch = [connection] {
            auto* created = new ProfileWatch(rootWindow(connection));
            QCoreApplication::instance()->installNativeEventFilter(created);
            return created;
        }();
        return *watch;
    }

    // Whether `screen`'s profile may differ from the one read last, which it then takes to be read.
    bool MayHaveChanged(const QScreen* screen)
    {
        const bool changed = changed_.exchange(false) || screen != screen_;
        screen_ = screen;
        return changed;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == root_)
                changed_ = true;
        }
        return false;
    }

private:
    const xcb_window_t root_;
    std::atomic<bool> changed_{true};
    const QScreen* screen_ = nullptr;
};

QByteArray rootProperty(xcb_connection_t* connection, const QByteArray& name)
{
    const xcb_window_t root = rootWindow(connection);
    if (root == XCB_WINDOW_NONE)
        return QByteArray();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return QByteArray();
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                MaxProfileBytes / 4),
                               nullptr),
        &std::free);
    if (!property || property->format != 8 || property->bytes_after > 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())),
                      xcb_get_property_value_length(property.get()));
}

} // namespace

QByteArray DisplayProfile(const QScreen* screen)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return QByteArray();
    const int index = screen ? qMax(0, int(QGuiApplication::screens().indexOf(const_cast<QScreen*>(screen)))) : 0;
    const QByteArray name = index == 0 ? QByteArrayLiteral("_ICC_PROFILE")
                                       : QByteArrayLiteral("_ICC_PROFILE_") + QByteArray::number(index);
    return rootProperty(x11->connection(), name);
}

QByteArray ShownProfile()
{
    QMutexLocker lock(&shownMutex);
    return shown;
}

bool ShowOnScreen(const QScreen* screen)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection() && !ProfileWatch::Instance(x11->connection()).MayHaveChanged(screen))
        return false;
    const QByteArray profile = DisplayProfile(screen);
    QMutexLocker lock(&shownMutex);
    if (profile == shown)
        return false;
    shown = profile;
    return true;
}

QImage ForPrinting(const QImage& shownImage)
{
    return Colour::Convert(shownImage, ShownProfile(), QByteArray());
}

} // namespace rt
