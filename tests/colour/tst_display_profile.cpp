// The display's profile as an X server publishes it. Runs its own Xvfb, its screen split into two
// monitors, on which Qt's xcb platform connects, and sets the root window's properties as a colour
// daemon would.
#include "tests/colour/ColourCompare.h"

#include "app/picture/colour/ColourManagement.h"
#include "app/picture/colour/DisplayProfile.h"
#include "app/picture/Picture.h"
#include "app/runtime/controls/Image.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QtEndian>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Borrowed from Qt, which owns and closes it. The native interface exists on X11 alone, which is
// why initTestCase checks the platform first.
xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The 0 passed for only-if-exists makes the server create an unknown name. A failed request gives
// XCB_ATOM_NONE; the reply is allocated by libxcb and freed here.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The root window of the server's first screen. Both monitors lie on this one X screen, so their
// profiles are separate properties of the same window.
xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Stores the profile as 8-bit CARDINAL data and returns once the server has done so. Replace mode
// makes a second call for the same name overwrite the first instead of adding to it.
void publish(const char* name, const QByteArray& profile)
{
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, root(), atom(connection(), name), XCB_ATOM_CARDINAL, 8,
                        quint32(profile.size()), profile.constData());
    // A round trip: the server handles a connection's requests in order, so once this unrelated
    // reply arrives the property is in place. The reply itself is not needed.
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

// Deleting a property that does not exist is no error in X, so this may be called whether or not
// one was published.
void withdraw(const char* name)
{
    xcb_delete_property(connection(), root(), atom(connection(), name));
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

const QString AdobeRgb = QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");

// Two monitors side by side on the server's one output, the left one primary, as RandR 1.5 lets a
// desktop split a screen. Made with raw requests: libxcb's own SetMonitor breaks the connection.
bool splitIntoTwoMonitors(xcb_connection_t* connection)
{
    constexpr uint8_t GetScreenResourcesCurrent = 25, SetMonitor = 43;
    xcb_query_extension_reply_t* randr
        = xcb_query_extension_reply(connection, xcb_query_extension(connection, 5, "RANDR"), nullptr);
    // The server assigns an extension's major opcode at run time. 0 serves as "no RandR" here,
    // since extensions get opcodes from 128 up.
    const uint8_t major = randr && randr->present ? randr->major_opcode : 0;
    free(randr);
    if (!major)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Laid out as it goes over the wire. The length counts units of four bytes: 1 + 1 + 2 + 4
    // bytes make 2 units.
    struct
    {
        uint8_t major, minor;
        uint16_t length;
        xcb_window_t window;
    } resourcesRequest = {major, GetScreenResourcesCurrent, 2, root};
    // xcb_send_request uses the two entries in front of the vector it is given for itself, so the
    // data goes into the third and `parts + 2` is passed.
    iovec parts[3];
    parts[2] = {&resourcesRequest, sizeof resourcesRequest};
    // With no extension record given, libxcb writes this opcode into the request's first byte and
    // leaves the second, the minor opcode, as filled in above. The last field is 0 because a reply
    // is expected.
    xcb_protocol_request_t resources = {1, nullptr, major, 0};
    const unsigned sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &resources);
    auto* reply = static_cast<uint8_t*>(xcb_wait_for_reply(connection, sequence, nullptr));
    if (!reply)
        return false;
    // After the 32 bytes of the reply's head: the CRTCs, then the outputs.
    const quint16 crtcs = qFromUnaligned<quint16>(reply + 16), outputs = qFromUnaligned<quint16>(reply + 18);
    // Each CRTC identifier takes four bytes, so with one CRTC the first output is at byte 36. The
    // value is copied out before the reply is freed, and 0 means the server has no output.
    const quint32 output = outputs ? qFromUnaligned<quint32>(reply + 32 + 4 * crtcs) : 0;
    free(reply);
    if (!output)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // On the 640 x 480 screen started in main, this gives LEFT the columns from 0 and RIGHT those
    // from 320, each 320 x 480.
    const uint16_t half = screen->width_in_pixels / 2;
    for (const bool left : {true, false}) {
        // The output list comes last on the wire, so the request for the right monitor, which has
        // no output, can simply end before that field.
        struct
        {
            uint8_t major, minor;
            uint16_t length;
            xcb_window_t window;
            xcb_atom_t name;
            uint8_t primary, automatic;
            uint16_t outputCount;
            int16_t x, y;
            uint16_t width, height;
            uint32_t widthMm, heightMm;
            uint32_t output;
        } request = {major, SetMonitor, 0, root, atom(connection, left ? "LEFT" : "RIGHT"), left, 0,
                     uint16_t(left ? 1 : 0), int16_t(left ? 0 : half), 0, half, screen->height_in_pixels,
                     screen->width_in_millimeters / 2u, screen->height_in_millimeters, output};
        // The structure has 36 bytes: the left monitor sends all of them, 9 units, and the right
        // one leaves out the output and sends 32 bytes, 8 units. The length has to agree with
        // outputCount.
        request.length = uint16_t((sizeof request - (left ? 0 : 4)) / 4);
        parts[2] = {&request, size_t(request.length) * 4};
        xcb_protocol_request_t set = {1, nullptr, major, 1};
        const unsigned sent = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &set);
        // SetMonitor has no reply, so this waits until the server has handled it and returns null
        // if it was accepted. Sending it as checked brings an error here instead of into the event
        // queue.
        xcb_generic_error_t* error = xcb_request_check(connection, {sent});
        const bool refused = error != nullptr;
        free(error);
        if (refused)
            return false;
    }
    return true;
}

} // namespace

// Needs the server that main starts and splits. Tests talk to it over Qt's own connection and
// leave no profile published for the next one.
class DisplayProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void xvfbPublishesNone();
    void readsTheRootWindowProperty_data();
    void readsTheRootWindowProperty();
    void picturesFollowTheDisplay();
    void secondScreenHasItsOwnProfile();

private:
    QTemporaryDir folder_;
    QString picture_;
};

void DisplayProfileTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(folder_.isValid());
    // The channels stay within 0 to 255 (at most 252 and 235, and blue at least 129), and no two
    // pixels are alike. PNG keeps them exactly, so the tests can compare without tolerance.
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 2));
    picture_ = folder_.filePath(QStringLiteral("plain.png"));
    QVERIFY(image.save(picture_));
}

// Runs after every row, including one that stopped at a failed check before its own withdraw.
void DisplayProfileTest::cleanup()
{
    withdraw("_ICC_PROFILE");
    withdraw("_ICC_PROFILE_1");
}

void DisplayProfileTest::xvfbPublishesNone()
{
    QVERIFY(rt::DisplayProfile(QGuiApplication::primaryScreen()).isEmpty());
}

void DisplayProfileTest::readsTheRootWindowProperty_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::newRow("Adobe RGB") << fileBytes(AdobeRgb);
    // DisplayProfile hands on the bytes as published and does not judge them; an unusable profile
    // is Convert's to deal with.
    QTest::newRow("bytes that are no profile") << QByteArray("not a profile at all");
}

void DisplayProfileTest::readsTheRootWindowProperty()
{
    QFETCH(QByteArray, profile);
    QVERIFY(!profile.isEmpty());
    publish("_ICC_PROFILE", profile);
    QCOMPARE(rt::DisplayProfile(QGuiApplication::primaryScreen()), profile);
    // The second screen's property belongs to another monitor.
    publish("_ICC_PROFILE_1", fileBytes(QStringLiteral("/usr/share/color/icc/sRGB.icc")));
    QCOMPARE(rt::DisplayProfile(QGuiApplication::primaryScreen()), profile);
    withdraw("_ICC_PROFILE_1");
}

void DisplayProfileTest::picturesFollowTheDisplay()
{
    const QImage stored = QImage(picture_).convertToFormat(QImage::Format_RGB32);
    QWidget window;
    window.resize(200, 200);
    // Positions and sizes count 15 units to a pixel, so the control is 64 x 48 pixels, the
    // picture's own size, and stretching changes nothing.
    rt::Image image(&window, 0, 0, 64 * 15, 48 * 15, rt::ImageSizing::Stretch);
    window.show();

    image.SetPicture(rt::Picture::FromFile(picture_));
    QCOMPARE(image.ShownImage(), stored);

    // The change reaches the program through its event loop, as the root window's notice of it.
    const auto shownAgain = [&] {
        image.SetPicture(rt::Picture::FromFile(picture_));
        return image.ShownImage();
    };
    const QByteArray adobe = fileBytes(AdobeRgb);
    publish("_ICC_PROFILE", adobe);
    // QTRY_COMPARE runs the event loop between attempts and evaluates its arguments again, so each
    // attempt sets the picture anew until the notice has arrived. A plain comparison could run too
    // early.
    QTRY_COMPARE(shownAgain(), rt::Colour::Convert(stored, QByteArray(), adobe));
    QVERIFY(image.ShownImage() != stored);
    // Printed pages are sRGB whatever the screen shows: the window is recorded as the printer
    // records it, and the recording played back.
    QPicture recording;
    {
        // The inner block ends the painter, which completes the recording before it is played.
        QPainter recorder(&recording);
        window.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QImage page(window.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter player(&page);
        recording.play(&player);
    }
    const QImage printed = page.copy(QRect(QPoint(0, 0), stored.size()));
    const colourtest::Difference inSrgb = colourtest::Compare(printed, stored);
    QVERIFY2(inSrgb.mean < 1 && inSrgb.percentile99 < 3, qPrintable(inSrgb.text()));
    // Guards against a page that merely resembles both: with a mean of 0.5 against the stored
    // picture, it has to be more than 2 away from the one on the screen.
    const colourtest::Difference asShown = colourtest::Compare(printed, image.ShownImage());
    QVERIFY2(asShown.mean > 2 * inSrgb.mean + 1, qPrintable(asShown.text()));

    withdraw("_ICC_PROFILE");
    QTRY_COMPARE(shownAgain(), stored);
}

// The desktop's second monitor, to the right of the primary one, publishes its profile as
// `_ICC_PROFILE_1`: a picture shown there is in its colours, and one on the primary monitor is not.
void DisplayProfileTest::secondScreenHasItsOwnProfile()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    // Chosen by name because the order of the list is not relied upon; the next check catches the
    // case where neither screen is called RIGHT.
    QScreen* const right = screens.at(0)->name() == QLatin1String("RIGHT") ? screens.at(0) : screens.at(1);
    QCOMPARE(right->name(), QStringLiteral("RIGHT"));
    QVERIFY(right != QGuiApplication::primaryScreen());
    const QByteArray adobe = fileBytes(AdobeRgb);
    publish("_ICC_PROFILE_1", adobe);
    QCOMPARE(rt::DisplayProfile(right), adobe);
    QVERIFY(rt::DisplayProfile(QGuiApplication::primaryScreen()).isEmpty());

    const QImage stored = QImage(picture_).convertToFormat(QImage::Format_RGB32);
    const auto shownOn = [&](QScreen* screen) {
        QWidget window;
        // 20 pixels in from the monitor's corner, a 200 x 200 window lies wholly within a 320 x
        // 480 monitor. On the right one it covers columns 340 to 539.
        window.setGeometry(QRect(screen->geometry().topLeft() + QPoint(20, 20), QSize(200, 200)));
        rt::Image image(&window, 0, 0, 64 * 15, 48 * 15, rt::ImageSizing::Stretch);
        window.show();
        // A window that never appeared or landed on the other monitor gives a null image, which
        // fails the comparison instead of testing the wrong screen.
        if (!QTest::qWaitForWindowExposed(&window) || window.screen() != screen)
            return QImage();
        image.SetPicture(rt::Picture::FromFile(picture_));
        return image.ShownImage();
    };
    QCOMPARE(shownOn(right), rt::Colour::Convert(stored, QByteArray(), adobe));
    QCOMPARE(shownOn(QGuiApplication::primaryScreen()), stored);
}

// Qt's xcb platform needs a server before the application object exists.
int main(int argc, char** argv)
{
    QProcess server;
    // No reset when the client that splits the screen leaves: the monitors stay for Qt to find.
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("640x480x24")});
    // With `-displayfd 1` Xvfb picks a free display number and writes it to standard output once
    // it accepts connections, so the first output also says that it is ready.
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        qCritical("Xvfb did not start");
        return 1;
    }
    const QByteArray display = ":" + server.readLine().trimmed();
    // xcb_connect returns an object even when it fails. The extension query then gets no reply, so
    // the split reports false and the program ends below.
    xcb_connection_t* setUp = xcb_connect(display.constData(), nullptr);
    const bool split = splitIntoTwoMonitors(setUp);
    xcb_disconnect(setUp);
    if (!split) {
        qCritical("Xvfb did not take two monitors");
        return 1;
    }
    // Both have to be set before QApplication is constructed, which is when Qt chooses its
    // platform and connects.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The block destroys the test and then the application before the server is stopped;
        // otherwise Qt would lose its X connection while still running.
        QApplication app(argc, argv);
        DisplayProfileTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    server.waitForFinished();
    return result;
}

#include "tst_display_profile.moc"
