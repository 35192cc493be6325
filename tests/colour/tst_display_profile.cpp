// The display's profile as an X server publishes it. Runs its own Xvfb, on which Qt's xcb platform
// connects, and sets the root window's properties as a colour daemon would.
#include "tests/colour/ColourCompare.h"

#include "app/runtime/ColourManagement.h"
#include "app/runtime/DisplayProfile.h"
#include "app/runtime/Image.h"
#include "app/runtime/Picture.h"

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
#include <xcb/xcb.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The connection belongs to Qt and must not be closed here. The native interface exists only on
// the xcb platform, which initTestCase checks before anything calls this.
xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Passing 0 for "only if exists" makes the server create a name it does not know yet. The caller
// owns an xcb reply and releases it with free, which also accepts the null of a failed request.
xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection(), xcb_intern_atom(connection(), 0, quint16(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The property has 8-bit units, so its length is the profile's size in bytes, and replace mode
// leaves nothing of an earlier value.
void publish(const char* name, const QByteArray& profile)
{
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, root(), atom(name), XCB_ATOM_CARDINAL, 8,
                        quint32(profile.size()), profile.constData());
    // The focus itself is of no interest. The server handles one connection's requests in order,
    // so once this reply arrives the property change has been carried out and not merely queued.
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

// Deleting a property that is not set is no error in X, so this may be called twice. It waits for
// the server in the same way as publish.
void withdraw(const char* name)
{
    xcb_delete_property(connection(), root(), atom(name));
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

const QString AdobeRgb = QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");

} // namespace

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

private:
    QTemporaryDir folder_;
    QString picture_;
};

void DisplayProfileTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(folder_.isValid());
    QImage image(64, 48, QImage::Format_RGB32);
    // The factors keep each channel within a byte: red reaches 63 * 4 = 252, green 47 * 5 = 235,
    // and blue falls from 255 to 129.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 2));
    // PNG is lossless, which lets later checks compare with these pixels exactly.
    picture_ = folder_.filePath(QStringLiteral("plain.png"));
    QVERIFY(image.save(picture_));
}

// Runs after each test and row, failed ones included, so a published profile does not reach the
// next one.
void DisplayProfileTest::cleanup()
{
    withdraw("_ICC_PROFILE");
}

void DisplayProfileTest::xvfbPublishesNone()
{
    QVERIFY(rt::DisplayProfile(QGuiApplication::primaryScreen()).isEmpty());
}

void DisplayProfileTest::readsTheRootWindowProperty_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::newRow("Adobe RGB") << fileBytes(AdobeRgb);
    // The property's bytes are expected back as they are: judging whether they form a usable
    // profile is not part of reading them.
    QTest::newRow("bytes that are no profile") << QByteArray("not a profile at all");
}

void DisplayProfileTest::readsTheRootWindowProperty()
{
    QFETCH(QByteArray, profile);
    // An empty profile could not be told from an absent property, so an unreadable file must fail
    // here.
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
    // The control gets 15 units for each pixel and so covers the picture's 64 x 48 pixels at the
    // window's top left corner; the copy cut from the printed page relies on that.
    rt::Image image(&window, 0, 0, 64 * 15, 48 * 15, rt::ImageSizing::Stretch);
    window.show();

    image.SetPicture(rt::Picture::FromFile(picture_));
    QCOMPARE(image.ShownImage(), stored);

    // The change reaches the program through its event loop, as the root window's notice of it.
    const auto shownAgain = [&] {
        // QTRY_COMPARE evaluates this again on each attempt, with events processed in between, so
        // the picture is set anew until the changed profile has been noticed.
        image.SetPicture(rt::Picture::FromFile(picture_));
        return image.ShownImage();
    };
    const QByteArray adobe = fileBytes(AdobeRgb);
    publish("_ICC_PROFILE", adobe);
    QTRY_COMPARE(shownAgain(), rt::Colour::Convert(stored, QByteArray(), adobe));
    // Without this, a conversion that changed nothing would satisfy the comparison above.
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
    // The screen's version must be clearly further from the page than the sRGB one: with an sRGB
    // mean of 0.5, it has to exceed 2.
    const colourtest::Difference asShown = colourtest::Compare(printed, image.ShownImage());
    QVERIFY2(asShown.mean > 2 * inSrgb.mean + 1, qPrintable(asShown.text()));

    withdraw("_ICC_PROFILE");
    QTRY_COMPARE(shownAgain(), stored);
}

// Qt's xcb platform needs a server before the application object exists.
int main(int argc, char** argv)
{
    // QProcess can be used before an application object exists because its waitFor functions need
    // no event loop. With -displayfd 1 the server picks a free display and writes its number to
    // standard output.
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("640x480x24")});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        qCritical("Xvfb did not start");
        return 1;
    }
    // The number arrives with a newline: "99\n" becomes the display ":99". Both variables must be
    // set before QApplication is constructed, as it reads them then.
    const QByteArray display = server.readLine().trimmed();
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The block destroys the application, and with it the connection, while the server is
        // still running; only then is the server told to stop.
        QApplication app(argc, argv);
        DisplayProfileTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    server.waitForFinished();
    return result;
}

#include "tst_display_profile.moc"
