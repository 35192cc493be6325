/*
 * Checks the viewer's main window through the window itself: zoom geometry, steps through the
 * list, the slideshow, the lock on the controls and the status line. Each test builds its own
 * MainWindowFixture on a small set of pictures, drives the form by button clicks, list selections
 * or direct calls of its timer handlers, and then compares position, selection, shown name and
 * drawn pixels. The position CurrentIndex counts from 1, while the list's ListIndex counts from 0
 * and is -1 when nothing is selected. Module1::PlayInterval is shared by the whole process, so a
 * test that plays sets it before it clicks Play. Tests of pictures still being decoded hold a
 * file's read back and let it go at a chosen moment, so that they do not depend on the speed of
 * the workers.
 */
#include "tests/support/CraftedPictures.h"
#include "tests/support/HeldReads.h"
#include "tests/support/MainWindowFixture.h"

#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "app/runtime/Application.h"
#include "tests/support/TestHooks.h"
#include "windows/Form2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <sys/stat.h>

using testsupport::ColourNear;
using testsupport::MainWindowFixture;

namespace {

using namespace CommandBar;

// In list order: a.gif, b.jpg, c.bmp, d.gif, e.jpg; two of them are GIF files.
const QStringList FivePictures = {"a.gif", "b.jpg", "c.bmp", "d.gif", "e.jpg"};

// Place and size of the view in twips, in the single precision of the control's own properties, so
// that an expected value can be written as a float literal and compared without conversion.
struct Geometry
{
    float left, top, width, height;
};

// Reads the four properties back from the control, so a test sees what the control kept and not
// what was asked of it.
Geometry geometryOf(const rt::Image* image)
{
    return {image->Left(), image->Top(), image->Width(), image->Height()};
}

// Sets the four values one after the other, without a zoom command, so a row can start from a
// width that no series of zooms from the design size would reach, such as 2580.5.
void setGeometry(rt::Image* image, const Geometry& g)
{
    image->SetLeft(g.left);
    image->SetTop(g.top);
    image->SetWidth(g.width);
    image->SetHeight(g.height);
}

// Single-precision values compared bit for bit: the zoom arithmetic is pinned exactly.
bool sameGeometry(const Geometry& a, const Geometry& b)
{
    // There is no tolerance: a width of 2065.6 passes only when the viewer computes the very float
    // that the literal 2065.6f gives. A change in the order or precision of the zoom arithmetic
    // can therefore fail a row by its last bit.
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Nine significant digits tell any two different floats apart, so a failure by one last bit still
// prints two different numbers.
QString describe(const Geometry& g)
{
    return QStringLiteral("%1, %2, %3 x %4")
        .arg(double(g.left), 0, 'g', 9)
        .arg(double(g.top), 0, 'g', 9)
        .arg(double(g.width), 0, 'g', 9)
        .arg(double(g.height), 0, 'g', 9);
}

// Works on the button itself and not by a mouse event at a place on the screen, so the tests that
// do not call show() can use it too. The handler has run by the time this returns, which lets the
// callers check the result on the next line.
void click(Form1& form, int index)
{
    form.Command1[index]->click();
}

// A 32-bit BMP with a V5 header and an alpha mask: its left half opaque blue, its right half clear.
QByteArray HalfClearBmp(int width, int height)
{
    using testsupport::LittleEndian16;
    using testsupport::LittleEndian32;
    // Four bytes a pixel make each row a multiple of four, so the rows need no padding: 40 x 30
    // gives 4800 bytes.
    const quint32 pixelBytes = quint32(width * height * 4);
    // The first 40 bytes of the header: its own size, width, height, one plane, 32 bits a pixel,
    // compression 3 for colours given by bit masks, the size of the pixels, and four fields left
    // at zero. A positive height means rows from the bottom up, which does not matter here as all
    // rows are alike.
    QByteArray info = LittleEndian32(124) + LittleEndian32(quint32(width)) + LittleEndian32(quint32(height))
                      + LittleEndian16(1) + LittleEndian16(32) + LittleEndian32(3) + LittleEndian32(pixelBytes)
                      + QByteArray(16, '\0');
    // The masks for red, green, blue and alpha, in that order. With them a pixel's bytes stand in
    // the file as blue, green, red, alpha, so FF 00 00 FF is opaque blue and four zero bytes are
    // clear.
    info += LittleEndian32(0x00FF0000) + LittleEndian32(0x0000FF00) + LittleEndian32(0x000000FF)
            + LittleEndian32(0xFF000000) + LittleEndian32(0x73524742);
    // Fills the header up to the 124 bytes that its first field declares; 60 are written by now,
    // so 64 zeros follow.
    info += QByteArray(124 - info.size(), '\0');
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        // The explicit length of 4 is needed because the pixel holds zero bytes, at which a plain
        // C string would end. With an odd width the column in the middle is clear, as the division
        // rounds down.
        for (int x = 0; x < width; ++x)
            pixels += x < width / 2 ? QByteArray("\xFF\x00\x00\xFF", 4) : QByteArray(4, '\0');
    }
    // The file header is 14 bytes, so the pixels start at 14 + 124 = 138, and the 40 x 30 picture
    // makes a file of 4938 bytes.
    return QByteArray("BM") + LittleEndian32(quint32(14 + 124) + pixelBytes) + LittleEndian32(0)
           + LittleEndian32(14 + 124) + info + pixels;
}

// A GIF whose every pixel is the transparent colour of its graphic control extension.
QByteArray ClearGif(QSize size)
{
    // The inserted extension declares colour 0 transparent. This depends on SolidGif writing a
    // palette of exactly four colours and drawing its pixels with colour 0; a change there would
    // put the block in the wrong place or leave the picture opaque.
    QByteArray gif = testsupport::SolidGif(size, Qt::green);
    // After the header, the screen descriptor and the four-colour palette.
    gif.insert(6 + 7 + 12, QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8));
    return gif;
}

// Draws the client area afresh into an image, so it tells what the view would paint now, not what
// the screen still holds. Tests about leftovers on the screen compare with grabWindow instead.
QColor drawnAtCentre(Form1& form)
{
    const QImage drawn = form.Picture1->ClientArea()->grab().toImage();
    return drawn.pixelColor(drawn.rect().center());
}

} // namespace

// Lets a Geometry be a column of test data. It stands outside the unnamed namespace because the
// macro specialises a template of Qt's, which must be done at global scope.
Q_DECLARE_METATYPE(Geometry)

class TestView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The cast holds because QTEST_MAIN makes a
    // QApplication in a program that uses widgets.
    void initTestCase() { rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the
    // table, and the test then runs once for each row, with a new fixture each time.
    void zoom_data();
    void zoom();
    void zoomMovesTheDrawnPictureAboutItsCentre();
    void frameUnderThePictureIsPaintedWhereItShows();
    void nothingOfThePictureBeforeStaysInTheFrame_data();
    void nothingOfThePictureBeforeStaysInTheFrame();
    void steps_data();
    void steps();
    void stepsInAShortenedList_data();
    void stepsInAShortenedList();
    void stepsInAnEmptyList();
    void stepsGoOnWhileTheirPictureIsDecoded_data();
    void stepsGoOnWhileTheirPictureIsDecoded();
    void aPictureSteppedPastIsNeverShown();
    void aReadyPictureIsPaintedInOneFrame_data();
    void aReadyPictureIsPaintedInOneFrame();
    void newPicturesKeepTheZoomedGeometry();

    void slideshowWalksToTheLastEntryAndEnds();
    void slideshowFromTheLastEntryEndsAtTheFirstTick();
    void slideshowNeverPassesASlideStillDecoding();
    void slideshowWaitsInAnEmptyListAndGoesOnInANewFolder();
    void slideshowBeyondAShortenedListEnds_data();
    void slideshowBeyondAShortenedListEnds();
    void slideshowWithIntervalZeroNeverSteps();
    void slideshowRunsOnItsTimer();
    void playbackControls_data();
    void playbackControls();

    void statusLine_data();
    void statusLine();
    void statusLineTicksUnderModalWindows_data();
    void statusLineTicksUnderModalWindows();
};

// The rows fix one rule. The width is first rounded to a whole number, halves to the even one.
// Zoom in acts only above 2114 and below 6450 and adds a fifth of the rounded width; zoom out acts
// at 2582 but not at 2580 and takes four fifths of the rounded width. Height changes by a fifth of
// itself, and left and top move by a tenth of width and height, which keeps the centre in place.
void TestView::zoom_data()
{
    QTest::addColumn<Geometry>("start");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<Geometry>("expected");

    // The design size is what a fresh form has, which zoom() checks; the standard size is what its
    // command sets. They differ in both width and height, so a mix-up of the two shows.
    const Geometry design{0, 0, 6450, 5205};
    const Geometry standard{0, 0, 6540, 5200};
    QTest::newRow("design width: zoom in does nothing") << design << "in" << design;
    QTest::newRow("design width: zoom out") << design << "out" << Geometry{645, 520.5f, 5160, 4164};
    // Out and in are not inverses: 6450 goes to 5160, and a fifth of 5160 is 1032, which gives
    // 6192. Left goes from 645 back by 516 to 129.
    QTest::newRow("design width: out then in") << design << "out in" << Geometry{129, 104.1f, 6192, 4996.8f};
    QTest::newRow("standard width: zoom in does nothing") << standard << "in" << standard;
    QTest::newRow("standard width: zoom out") << standard << "out" << Geometry{654, 520, 5232, 4160};
    // This row and the 2581.5 one stand on either side of the lower limit for zoom out. Rounding
    // halves upwards would turn 2580.5 into 2581, so the pair holds both the limit and the way of
    // rounding.
    QTest::newRow("2580.5 rounds to even 2580: zoom out does nothing")
        << Geometry{100, 100, 2580.5f, 2000} << "out" << Geometry{100, 100, 2580.5f, 2000};
    // A fifth of 2580 is 516, added to the unrounded 2580.5 to give 3096.5; left moves by 258,
    // from 100 to -158. The same start is too narrow for zoom out but not for zoom in.
    QTest::newRow("2580.5: zoom in adds a fifth of 2580")
        << Geometry{100, 100, 2580.5f, 2000} << "in" << Geometry{-158, -100, 3096.5f, 2400};
    // The rounded 2582 gives 2582 x 0.8 = 2065.6 and a left of 100 + 258.2 = 358.2. The unrounded
    // width would have given 2065.2.
    QTest::newRow("2581.5 rounds to even 2582: zoom out")
        << Geometry{100, 100, 2581.5f, 2000} << "out" << Geometry{358.2f, 300, 2065.6f, 1600};
    QTest::newRow("2114: zoom in does nothing") << Geometry{100, 100, 2114, 2000} << "in"
                                                 << Geometry{100, 100, 2114, 2000};
    QTest::newRow("2114: zoom out does nothing") << Geometry{100, 100, 2114, 2000} << "out"
                                                  << Geometry{100, 100, 2114, 2000};
    QTest::newRow("2114.5 rounds to 2114: zoom in does nothing")
        << Geometry{100, 100, 2114.5f, 2000} << "in" << Geometry{100, 100, 2114.5f, 2000};
    // A fifth of 2116 is 423.2, and 2115.5 + 423.2 = 2538.7; left becomes 100 - 211.6 = -111.6.
    QTest::newRow("2115.5 rounds to 2116: zoom in")
        << Geometry{100, 100, 2115.5f, 2000} << "in" << Geometry{-111.6f, -100, 2538.7f, 2400};
    QTest::newRow("6449.5 rounds to 6450: zoom in does nothing")
        << Geometry{0, 0, 6449.5f, 5000} << "in" << Geometry{0, 0, 6449.5f, 5000};
    // Just below the upper limit one zoom in still goes well past it: 6448.5 + 1289.6 = 7738.1.
    // The limit decides whether a zoom starts, not how wide its result may be.
    QTest::newRow("6448.5 rounds to 6448: zoom in")
        << Geometry{0, 0, 6448.5f, 5000} << "in" << Geometry{-644.8f, -500, 7738.1f, 6000};
    QTest::newRow("zoom in adds to the unrounded width")
        << Geometry{10, 20, 3000.4f, 2000} << "in" << Geometry{-290, -180, 3600.4f, 2400};
    // 3000.4 rounds to 3000, and four fifths of that are exactly 2400. The row before starts alike
    // but keeps the .4, as zoom in adds to the width while zoom out replaces it.
    QTest::newRow("zoom out scales the rounded width")
        << Geometry{10, 20, 3000.4f, 2000} << "out" << Geometry{310, 220, 2400, 1600};
    // Five of the seven zoom outs act: 5160, 4128, 3302.4, 2641.6, 2113.6. The last width rounds
    // to 2114, where neither zoom acts any more, so only the standard size leads out of it.
    QTest::newRow("zoom outs stop below 2114 and zoom in cannot leave")
        << design << "out out out out out out out in"
        << Geometry{2168.2f, 1749.71277f, 2113.6f, 1705.57446f};
    // The standard size does not depend on what came before: it replaces all four values, position
    // included, and works below 2114 too, as the next row shows.
    QTest::newRow("standard size after zooms") << design << "out out out in in std" << standard;
    QTest::newRow("standard size below 2114") << Geometry{-5, 7, 1000.5f, 800} << "std" << standard;
}

// Starts from the row's geometry and sends its commands in order to one form, so errors of
// rounding add up as they would for a user. Only the final geometry is compared, not the steps
// between.
void TestView::zoom()
{
    QFETCH(Geometry, start);
    QFETCH(QString, commands);
    QFETCH(Geometry, expected);

    MainWindowFixture viewer(FivePictures);
    QVERIFY(sameGeometry(geometryOf(viewer.form->Image1), Geometry{0, 0, 6450, 5205}));
    setGeometry(viewer.form->Image1, start);
    // A word missing from this table would give 0, which is none of the three commands, so a row
    // that uses a new word needs an entry here.
    const QHash<QString, int> indices = {{"in", ZoomIn}, {"out", ZoomOut}, {"std", StandardSize}};
    for (const QString& command : commands.split(QLatin1Char(' ')))
        click(*viewer.form, indices.value(command));
    const Geometry actual = geometryOf(viewer.form->Image1);
    QVERIFY2(sameGeometry(actual, expected),
             qPrintable(QStringLiteral("got %1, expected %2").arg(describe(actual), describe(expected))));
}

// Checks in pixels what zoom() checks in numbers. At 15 twips a pixel each edge is probed two or
// three pixels inside and outside, which leaves room for the part pixels at 34.7 and 312.3.
void TestView::zoomMovesTheDrawnPictureAboutItsCentre()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    QCOMPARE(viewer.ShownName(), QStringLiteral("a.gif"));
    const QColor picture = MainWindowFixture::ColourOf(0);

    // 645, 520.5, 5160 x 4164 twips: pixels 43 to 387 across and 34.7 to 312.3 down.
    click(form, ZoomOut);
    QImage drawn = form.Picture1->ClientArea()->grab().toImage();
    QVERIFY(ColourNear(drawn.pixelColor(45, 37), picture, 8));
    QVERIFY(ColourNear(drawn.pixelColor(385, 310), picture, 8));
    QVERIFY(!ColourNear(drawn.pixelColor(41, 37), picture, 8));
    QVERIFY(!ColourNear(drawn.pixelColor(45, 32), picture, 8));
    QVERIFY(!ColourNear(drawn.pixelColor(389, 310), picture, 8));
    QVERIFY(!ColourNear(drawn.pixelColor(385, 314), picture, 8));

    // Back to the design width and beyond the frame: the picture fills the client area, clipped.
    click(form, ZoomIn);
    // The standard width of 6540 is above the limit for zooming in, so a zoom out must come first.
    // The widths then run 5232, 6278.4 and 7534.
    click(form, StandardSize);
    click(form, ZoomOut);
    click(form, ZoomIn);
    // Allowed because 6278.4 is still below 6450. It brings left to -497 and top to -395.2, so the
    // picture now starts outside the client area.
    click(form, ZoomIn);
    QVERIFY(form.Image1->Left() < 0 && form.Image1->Top() < 0);
    drawn = form.Picture1->ClientArea()->grab().toImage();
    QVERIFY(ColourNear(drawn.pixelColor(0, 0), picture, 8));
    QVERIFY(ColourNear(drawn.pixelColor(drawn.width() - 1, drawn.height() - 1), picture, 8));
}

// Where a picture covers its frame whole, the frame under it is not painted first; where the
// picture's edge leaves part of a pixel, or the picture is smaller than the frame, the frame is
// painted there. What the window shows must then be a fresh drawing of the frame, pixel for pixel,
// with nothing left over from the picture shown before.
void TestView::frameUnderThePictureIsPaintedWhereItShows()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    QWidget* area = form.Picture1->ClientArea();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Reads the pixels from the screen, not from a new drawing. The passes of the event loop let
    // the paint that the command asked for, and whatever that paint posts, happen first.
    const auto shown = [&] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QPoint at = area->mapTo(&form, QPoint());
        return form.screen()->grabWindow(form.winId(), at.x(), at.y(), area->width(), area->height()).toImage();
    };
    // The order takes the view through every relation to the frame: it covers it, then shrinks to
    // 5160 and 4128, grows by 4953.6 and 5944.4 to 7133.2, past the frame, and goes to the
    // standard size, with changes of picture in between at different sizes.
    const int commands[] = {Next, ZoomOut, Next, ZoomOut, Previous, ZoomIn, ZoomIn, ZoomIn, Next, StandardSize, Next};
    for (int command : commands) {
        click(form, command);
        // Both images are brought to one format first, as QImage counts images of different
        // formats as different even when their colours agree.
        const QImage onScreen = shown().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(onScreen == drawn, qPrintable(QStringLiteral("after command %1 at %2")
                                                   .arg(command)
                                                   .arg(describe(geometryOf(form.Image1)))));
    }
}

void TestView::nothingOfThePictureBeforeStaysInTheFrame_data()
{
    using namespace testsupport;
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("beforeBytes");
    QTest::addColumn<QString>("after");
    // A null array stands for a picture swapped for a FIFO once the list is filled.
    QTest::addColumn<QByteArray>("afterBytes");

    // Null on purpose: the test then writes a plain red picture under the name given as the one
    // before.
    const QByteArray opaqueJpeg; // written as a picture of its own colour
    QTest::newRow("step to an empty file") << "step" << "a.jpg" << opaqueJpeg << "b.jpg" << QByteArray("");
    QTest::newRow("step to a GIF of 65535 x 65535")
        << "step" << "a.jpg" << opaqueJpeg << "b.gif" << CraftedGif(65535, 65535);
    QTest::newRow("step to a JPEG of 65535 x 65535")
        << "step" << "a.jpg" << opaqueJpeg << "b.jpg" << CraftedJpeg(65535, 65535, {0x11}, JpegCoding::Baseline, 100);
    QTest::newRow("step to a JPEG over the memory budget")
        << "step" << "a.jpg" << opaqueJpeg << "b.jpg" << CraftedJpeg(44000, 44000, {0x11}, JpegCoding::Progressive, 100);
    QTest::newRow("step to a FIFO") << "step" << "a.jpg" << opaqueJpeg << "b.jpg" << QByteArray();
    QTest::newRow("click on an empty file") << "click" << "a.jpg" << opaqueJpeg << "b.jpg" << QByteArray("");
    QTest::newRow("slideshow tick to an empty file") << "tick" << "a.jpg" << opaqueJpeg << "b.jpg" << QByteArray("");
    // The names are the other way round here: the file that cannot be shown sorts first, so the
    // load itself meets it and no picture has been drawn before it.
    QTest::newRow("load of an empty file") << "load" << "b.jpg" << opaqueJpeg << "a.jpg" << QByteArray("");
    QTest::newRow("step to a clear BMP after an opaque one")
        << "step" << "a.bmp" << opaqueJpeg << "b.bmp" << HalfClearBmp(40, 30);
    QTest::newRow("step to a clear GIF after an opaque one")
        << "step" << "a.gif" << SolidGif(QSize(533, 400), Qt::red) << "b.gif" << ClearGif(QSize(40, 30));
    QTest::newRow("click on a clear GIF after an opaque one")
        << "click" << "a.gif" << SolidGif(QSize(533, 400), Qt::red) << "b.gif" << ClearGif(QSize(40, 30));
}

// A file that cannot be shown, or a picture with clear parts, after an opaque picture that covered
// the frame: the window shows the frame afresh, with the refusal line or the clear picture on it,
// and nothing of the picture before.
void TestView::nothingOfThePictureBeforeStaysInTheFrame()
{
    QFETCH(QString, route);
    QFETCH(QString, before);
    QFETCH(QByteArray, beforeBytes);
    QFETCH(QString, after);
    QFETCH(QByteArray, afterBytes);

    // The files have to be in place before the form loads, as the load route has no later step. A
    // QVERIFY in this function leaves only the function: the test is marked as failed, but the
    // body below still runs.
    MainWindowFixture viewer({}, [&](const QString& folder) {
        const QString beforePath = folder + QLatin1Char('/') + before;
        QVERIFY(beforeBytes.isEmpty() ? testsupport::WritePicture(beforePath, QSize(40, 30), Qt::red)
                                      : testsupport::WriteAll(beforePath, beforeBytes));
        const QString afterPath = folder + QLatin1Char('/') + after;
        // Asks for null and not for empty, as an array of no bytes is a case of its own: a file of
        // length zero. For null a blue picture is written first, to get the name into the list.
        QVERIFY(afterBytes.isNull() ? testsupport::WritePicture(afterPath, QSize(40, 30), Qt::blue)
                                    : testsupport::WriteAll(afterPath, afterBytes));
    });
    Form1& form = *viewer.form;
    QWidget* area = form.Picture1->ClientArea();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Waits for the decodes ahead before the event loop runs, so that their results are there to
    // be delivered and painted in these passes.
    const auto settle = [] {
        rt::PictureService::WaitForPrefetches();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    const QPoint at = area->mapTo(&form, QPoint());
    const auto onScreen = [&] {
        return form.screen()->grabWindow(form.winId(), at.x(), at.y(), area->width(), area->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Proves that there was red on the screen to be left over; without this the checks at the end
    // could pass on a window that had shown nothing.
    if (route != QLatin1String("load"))
        QVERIFY(ColourNear(onScreen().pixelColor(area->rect().center()), Qt::red, 8));
    // Comes after settle(), so no decode ahead is reading the file while it is replaced. Opening a
    // FIFO for reading normally waits for a writer, and there is none here, so a viewer that
    // waited would hang the test.
    if (afterBytes.isNull()) {
        const QByteArray afterPath = QFile::encodeName(viewer.folder.SamplePath() + QLatin1Char('/') + after);
        // The name must be free first, as mkfifo fails on an existing one. Both calls take the
        // file name as bytes in the system's encoding, hence encodeName.
        QCOMPARE(::unlink(afterPath.constData()), 0);
        QCOMPARE(::mkfifo(afterPath.constData(), 0600), 0);
    }

    // A route of "load" matches none of the branches: for it the form is already where it should
    // be.
    if (route == QLatin1String("step")) {
        click(form, Next);
    } else if (route == QLatin1String("click")) {
        form.File1->SetListIndex(1);
    } else if (route == QLatin1String("tick")) {
        // Half a minute is far longer than the test takes, so the only tick is the one made by
        // hand below. The interval must be set before the click, as Play hands it to the timer.
        Module1::PlayInterval = 30000;
        click(form, Play);
        form.Timer2_Timer();
    }
    // The name follows the entry chosen even when the file cannot be shown.
    QCOMPARE(viewer.ShownName(), after);
    settle();

    const QImage shown = onScreen();
    const QImage fresh = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY2(shown == fresh, qPrintable(QStringLiteral("centre %1 on screen, %2 drawn afresh")
                                            .arg(shown.pixelColor(shown.rect().center()).name(),
                                                 fresh.pixelColor(fresh.rect().center()).name())));
    // Three quarters across lies in the clear right half of the BMP, where red from the picture
    // before would shine through. The centre is on the border of the blue half and would say less.
    QVERIFY(!ColourNear(shown.pixelColor(shown.width() * 3 / 4, shown.height() / 2), Qt::red, 8));
}

void TestView::steps_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("expectedIndex");

    QTest::newRow("next from the first") << 1 << int(Next) << 2;
    QTest::newRow("next from the fourth") << 4 << int(Next) << 5;
    QTest::newRow("next at the last stays") << 5 << int(Next) << 5;
    QTest::newRow("previous from the third") << 3 << int(Previous) << 2;
    QTest::newRow("previous at the first stays") << 1 << int(Previous) << 1;
}

// The start is reached by selecting the entry in the list, so the test also covers that a
// selection moves the position. At either end a step stays where it is but still selects and shows
// the entry once more.
void TestView::steps()
{
    QFETCH(int, current);
    QFETCH(int, command);
    QFETCH(int, expectedIndex);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(current - 1);
    QCOMPARE(form.CurrentIndex, current);
    // Mark the view, so that showing the same entry again is seen to decode it again.
    form.Image1->SetPicture(rt::Picture());

    // Made after the starting selection, so it counts only what the step does: exactly one Click,
    // even when the index does not change.
    QSignalSpy selections(form.File1, &rt::FileListBox::Click);
    click(form, command);

    const QString expectedName = FivePictures.at(expectedIndex - 1);
    QCOMPARE(form.CurrentIndex, expectedIndex);
    QCOMPARE(form.File1->ListIndex(), expectedIndex - 1);
    QCOMPARE(selections.count(), 1);
    QCOMPARE(viewer.ShownName(), expectedName);
    QVERIFY(form.Image1->ShowsPicture());
    QCOMPARE(viewer.CurrentPictureName(), expectedName);
    QCOMPARE(Module1::CurrentPicturePath, rt::JoinPath(form.Dir1->Path(), expectedName));
}

// A step to a picture that a worker is still decoding changes the position, the selection and the
// current file at once, and shows the picture when its decode ends; until then the one before
// stays. Its pixels, asked for meanwhile, are waited for.
void TestView::stepsGoOnWhileTheirPictureIsDecoded_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("askedFor");
    QTest::newRow("the picture decodes") << true << false;
    QTest::newRow("the file cannot be read") << false << false;
    QTest::newRow("the picture is asked for") << true << true;
}

void TestView::stepsGoOnWhileTheirPictureIsDecoded()
{
    QFETCH(bool, readable);
    QFETCH(bool, askedFor);
    // Must come before the fixture, as the load starts decoding the next entry at once. Being
    // declared first, it also outlives the form.
    testsupport::HeldReads held({"b-held.jpg"});
    MainWindowFixture viewer({"a.jpg", "b-held.jpg", "c.jpg"});
    Form1& form = *viewer.form;
    // The load has the next entry decoded ahead, and its read waits.
    QTRY_VERIFY(held.Waiting("b-held.jpg"));

    click(form, Next);
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(form.File1->ListIndex(), 1);
    QCOMPARE(viewer.CurrentPictureName(), QStringLiteral("b-held.jpg"));
    // Name and path already belong to the new entry, while the pixels checked below are still
    // those of a.jpg: the two may disagree only while the picture is pending.
    QCOMPARE(viewer.ShownName(), QStringLiteral("b-held.jpg"));
    QVERIFY(form.Image1->PictureIsPending());
    QVERIFY(ColourNear(drawnAtCentre(form), MainWindowFixture::ColourOf(0), 8));

    held.LetGo("b-held.jpg", readable);
    if (askedFor) {
        // ShownImage() waits for the decode to end, so the view is no longer pending directly
        // afterwards, without a pass of the event loop.
        QVERIFY(ColourNear(form.Image1->ShownImage().pixelColor(0, 0), MainWindowFixture::ColourOf(1), 8));
        QVERIFY(!form.Image1->PictureIsPending());
    }
    QTRY_VERIFY(!form.Image1->PictureIsPending());
    // With the file unreadable the view ends with no picture, and the checks below make sure that
    // a.jpg does not stay on it either.
    QCOMPARE(form.Image1->ShowsPicture(), readable);
    const QColor drawn = drawnAtCentre(form);
    QVERIFY(!ColourNear(drawn, MainWindowFixture::ColourOf(0), 8));
    if (readable)
        QVERIFY(ColourNear(drawn, MainWindowFixture::ColourOf(1), 8));
}

// A step away from a picture still being decoded: when that decode ends, the picture is kept for
// later but not drawn.
void TestView::aPictureSteppedPastIsNeverShown()
{
    testsupport::HeldReads held({"b-held.jpg"});
    MainWindowFixture viewer({"a.jpg", "b-held.jpg", "c.jpg"});
    Form1& form = *viewer.form;
    QTRY_VERIFY(held.Waiting("b-held.jpg"));
    const QColor first = MainWindowFixture::ColourOf(0);
    QStringList wrongDraws;
    // Context of the connection below: when it goes out of scope the connection ends, before the
    // list that the function writes to is destroyed.
    QObject watching;
    connect(&rt::PictureService::Decodes(), &rt::PictureService::DecodeNotifier::Finished, &watching, [&] {
        const QColor drawn = drawnAtCentre(form);
        if (form.Image1->PictureIsPending() || !ColourNear(drawn, first, 8))
            wrongDraws.append(drawn.name());
    });

    click(form, Next);
    QVERIFY(form.Image1->PictureIsPending());
    // The picture of a.jpg is back at once, not pending, although the read of the other file is
    // still held.
    click(form, Previous);
    QCOMPARE(form.CurrentIndex, 1);
    QVERIFY(!form.Image1->PictureIsPending());
    held.LetGo("b-held.jpg");
    rt::PictureService::WaitForPrefetches();
    QCoreApplication::processEvents();
    // The decode that was stepped past is not wasted: its picture is kept, ready for a later step
    // to it.
    QVERIFY(rt::PictureService::KeptBytesOf(rt::JoinPath(form.Dir1->Path(), "b-held.jpg")) > 0);
    QCOMPARE(viewer.ShownName(), QStringLiteral("a.jpg"));
    QVERIFY(ColourNear(drawnAtCentre(form), first, 8));
    QVERIFY2(wrongDraws.isEmpty(), qPrintable(wrongDraws.join(QLatin1Char(' '))));
}

void TestView::stepsInAShortenedList_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedShown");

    // The fourth of five is current when the GIF filter leaves a.gif and d.gif.
    QTest::newRow("next lowers the position to the count") << int(Next) << 2 << "d.gif";
    // From 4 back to 3 is still beyond the two entries left, so nothing is selected and the d.gif
    // on view is the old picture. In the row above d.gif is shown as entry 2 of the filtered list.
    QTest::newRow("previous still beyond the end shows nothing") << int(Previous) << 3 << "d.gif";
}

void TestView::stepsInAShortenedList()
{
    QFETCH(int, command);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedShown);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(3);
    form.Option1[FormatFilter::Gif]->SetValue(true);
    QCOMPARE(form.File1->ListCount(), 2);
    // The filter shortens the list but leaves the position alone, so it may lie beyond the end;
    // the steps have to cope with that.
    QCOMPARE(form.CurrentIndex, 4);
    const QString pathBefore = Module1::CurrentPicturePath;

    click(form, command);

    QCOMPARE(form.CurrentIndex, expectedIndex);
    QCOMPARE(viewer.ShownName(), expectedShown);
    if (expectedIndex <= form.File1->ListCount()) {
        QCOMPARE(form.File1->ListIndex(), expectedIndex - 1);
        QCOMPARE(viewer.CurrentPictureName(), expectedShown);
    } else {
        QCOMPARE(form.File1->ListIndex(), -1);
        // A step that lands on no entry leaves the current file as it was, so what works on that
        // file still matches the picture on view.
        QCOMPARE(Module1::CurrentPicturePath, pathBefore);
    }
}

// With no entries, next brings the position down to the count, 0, and previous never goes below 1,
// so from 0 it goes up to 1. The picture and the current file stay those of c.bmp throughout.
void TestView::stepsInAnEmptyList()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(2);
    const QString empty = viewer.folder.SamplePath() + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(empty));
    form.Dir1->SetPath(empty);
    QCOMPARE(form.File1->ListCount(), 0);
    QCOMPARE(form.CurrentIndex, 3);

    click(form, Next);
    QCOMPARE(form.CurrentIndex, 0);
    click(form, Previous);
    QCOMPARE(form.CurrentIndex, 1);
    click(form, Previous);
    QCOMPARE(form.CurrentIndex, 1);
    QCOMPARE(viewer.ShownName(), QStringLiteral("c.bmp"));
    QCOMPARE(viewer.CurrentPictureName(), QStringLiteral("c.bmp"));
}

void TestView::aReadyPictureIsPaintedInOneFrame_data()
{
    QTest::addColumn<bool>("byCommand");
    QTest::newRow("向下") << true;
    QTest::newRow("an entry chosen") << false;
}

// The picture of a step, decoded ahead, is taken by the frame that the step asks for and drawn by
// it; no frame follows to draw it again.
void TestView::aReadyPictureIsPaintedInOneFrame()
{
    QFETCH(bool, byCommand);
    MainWindowFixture viewer({"a.jpg", "b.jpg", "c.jpg"});
    Form1& form = *viewer.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Makes sure that b.jpg is ready before the step. The events are run before the counter is
    // made, so a paint left over from the load is not counted.
    rt::PictureService::WaitForPrefetches();
    QCoreApplication::processEvents();
    testsupport::PaintCount paints(form.Image1);

    if (byCommand)
        click(form, Next);
    else
        form.File1->SetListIndex(1);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    // None would mean that the step was not painted, two that it was painted and then drawn again.
    QCOMPARE(paints.count, 1);
    const QImage onScreen = form.screen()->grabWindow(form.winId()).toImage();
    const QPoint centre = form.Image1->mapTo(&form, form.Image1->rect().center());
    QVERIFY(ColourNear(onScreen.pixelColor(centre), MainWindowFixture::ColourOf(1), 8));
}

// Changes the picture by button, by list and by slideshow tick, as each could reset the view. Two
// zoom outs give a width of 4128 and a left of 1161, which none of them may change.
void TestView::newPicturesKeepTheZoomedGeometry()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    click(form, ZoomOut);
    click(form, ZoomOut);
    const Geometry zoomed = geometryOf(form.Image1);

    click(form, Next);
    QCOMPARE(viewer.ShownName(), QStringLiteral("b.jpg"));
    click(form, Previous);
    QCOMPARE(viewer.ShownName(), QStringLiteral("a.gif"));
    form.File1->SetListIndex(3);
    QCOMPARE(viewer.ShownName(), QStringLiteral("d.gif"));
    Module1::PlayInterval = 30000;
    click(form, Play);
    form.Timer2_Timer();
    QCOMPARE(viewer.ShownName(), QStringLiteral("e.jpg"));
    QVERIFY2(sameGeometry(geometryOf(form.Image1), zoomed), qPrintable(describe(geometryOf(form.Image1))));
}

// A tick that comes while the slide is still pending is used up without a step, so a slow picture
// stays longer in the show and is not skipped.
void TestView::slideshowNeverPassesASlideStillDecoding()
{
    testsupport::HeldReads held({"b-held.jpg"});
    MainWindowFixture viewer({"a.jpg", "b-held.jpg", "c.jpg"});
    Form1& form = *viewer.form;
    QTRY_VERIFY(held.Waiting("b-held.jpg"));
    Module1::PlayInterval = 30000;
    click(form, Play);

    form.Timer2_Timer();
    QCOMPARE(form.CurrentIndex, 2);
    QVERIFY(form.Image1->PictureIsPending());
    form.Timer2_Timer();
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(form.File1->ListIndex(), 1);

    held.LetGo("b-held.jpg");
    QTRY_VERIFY(!form.Image1->PictureIsPending());
    QVERIFY(ColourNear(drawnAtCentre(form), MainWindowFixture::ColourOf(1), 8));
    form.Timer2_Timer();
    QCOMPARE(form.CurrentIndex, 3);
    QCOMPARE(viewer.ShownName(), QStringLiteral("c.jpg"));
}

void TestView::slideshowWalksToTheLastEntryAndEnds()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(1);
    Module1::PlayInterval = 30000;

    click(form, Play);
    QVERIFY(form.Timer2->Enabled());
    QCOMPARE(form.Timer2->Interval(), 30000);
    // Play itself shows nothing new: the first tick shows the entry after the current one.
    QCOMPARE(viewer.ShownName(), QStringLiteral("b.jpg"));
    QCOMPARE(form.CurrentIndex, 2);

    for (int entry = 3; entry <= 5; ++entry) {
        // The handler is called directly, one call for one tick, so the test can look at the state
        // between ticks.
        form.Timer2_Timer();
        QCOMPARE(form.CurrentIndex, entry);
        QCOMPARE(viewer.ShownName(), FivePictures.at(entry - 1));
        QCOMPARE(viewer.CurrentPictureName(), FivePictures.at(entry - 1));
        QVERIFY(form.Timer2->Enabled());
        QVERIFY(!form.Command1[ZoomIn]->isEnabled());
    }

    // The show does not end on reaching the last entry but one tick later, so the last picture
    // gets its full interval too.
    form.Timer2_Timer();
    QVERIFY(!form.Timer2->Enabled());
    QCOMPARE(form.CurrentIndex, 5);
    QCOMPARE(viewer.ShownName(), QStringLiteral("e.jpg"));
    QVERIFY(form.Command1[ZoomIn]->isEnabled());
    QVERIFY(form.Command1[Desktop]->isEnabled());
}

void TestView::slideshowFromTheLastEntryEndsAtTheFirstTick()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(4);
    Module1::PlayInterval = 30000;
    click(form, Play);
    QSignalSpy selections(form.File1, &rt::FileListBox::Click);

    form.Timer2_Timer();
    QVERIFY(!form.Timer2->Enabled());
    // The tick that ends the show selects nothing, so the last picture is not decoded or shown
    // again.
    QCOMPARE(selections.count(), 0);
    QCOMPARE(form.CurrentIndex, 5);
    QCOMPARE(viewer.ShownName(), QStringLiteral("e.jpg"));
    QVERIFY(form.Option1[FormatFilter::AllPictures]->isEnabled());
}

void TestView::slideshowWaitsInAnEmptyListAndGoesOnInANewFolder()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    const QString empty = viewer.folder.SamplePath() + QStringLiteral("/empty");
    const QString other = viewer.folder.SamplePath() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(testsupport::WritePicture(other + QStringLiteral("/x.bmp")));
    QVERIFY(testsupport::WritePicture(other + QStringLiteral("/y.bmp")));
    form.File1->SetListIndex(2);
    form.Dir1->SetPath(empty);
    Module1::PlayInterval = 30000;

    click(form, Play);
    // An empty list does not end a show, unlike a position beyond the end of a list that still has
    // entries. The position stays at 3 while the ticks go by.
    for (int tick = 0; tick < 3; ++tick)
        form.Timer2_Timer();
    QVERIFY(form.Timer2->Enabled());
    QVERIFY(!form.Command1[Next]->isEnabled());
    QCOMPARE(form.CurrentIndex, 3);
    QCOMPARE(viewer.ShownName(), QStringLiteral("c.bmp"));

    // The lists stay usable: a folder with pictures selects its first entry and the show goes on.
    QVERIFY(form.Dir1->isEnabled());
    // The new folder puts the position at 1, so one tick reaches y.bmp, the second and last entry,
    // and the next one ends the show.
    form.Dir1->SetPath(other);
    QCOMPARE(viewer.ShownName(), QStringLiteral("x.bmp"));
    form.Timer2_Timer();
    QCOMPARE(form.CurrentIndex, 2);
    QCOMPARE(viewer.ShownName(), QStringLiteral("y.bmp"));
    form.Timer2_Timer();
    QVERIFY(!form.Timer2->Enabled());
}

void TestView::slideshowBeyondAShortenedListEnds_data()
{
    QTest::addColumn<bool>("filterDuringShow");
    QTest::newRow("filtered before play") << false;
    QTest::newRow("filtered during the show") << true;
}

// Position 4 in a list of 2 ends the show at its first tick, without wrapping round or going back
// to an entry that exists. The picture, the position and the missing selection stay as the filter
// left them.
void TestView::slideshowBeyondAShortenedListEnds()
{
    QFETCH(bool, filterDuringShow);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    form.File1->SetListIndex(3);
    Module1::PlayInterval = 30000;
    // During a show the filter buttons are disabled for the user, but SetValue still changes them
    // from code, which is how the second case is reached.
    if (!filterDuringShow)
        form.Option1[FormatFilter::Gif]->SetValue(true);
    click(form, Play);
    if (filterDuringShow)
        form.Option1[FormatFilter::Gif]->SetValue(true);
    QCOMPARE(form.File1->ListCount(), 2);
    QCOMPARE(form.CurrentIndex, 4);

    form.Timer2_Timer();
    QVERIFY(!form.Timer2->Enabled());
    QVERIFY(form.Command1[ZoomIn]->isEnabled());
    QVERIFY(form.Option1[FormatFilter::AllPictures]->isEnabled());
    QCOMPARE(form.CurrentIndex, 4);
    QCOMPARE(form.File1->ListIndex(), -1);
    QCOMPARE(viewer.ShownName(), QStringLiteral("d.gif"));
}

void TestView::slideshowWithIntervalZeroNeverSteps()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    Module1::PlayInterval = 0;
    QSignalSpy ticks(form.Timer2, &rt::Timer::Tick);

    click(form, Play);
    // Enabled and counting are two things here: with interval 0 the show is on and the controls
    // are locked, but no tick ever comes, and only Stop ends it.
    QVERIFY(form.Timer2->Enabled());
    QCOMPARE(form.Timer2->Interval(), 0);
    QVERIFY(!form.Timer2->IsCounting());
    // A timer that fired at every pass of the event loop would have stepped through the list by now.
    QTest::qWait(200);
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(form.CurrentIndex, 1);
    QCOMPARE(viewer.ShownName(), QStringLiteral("a.gif"));
    QVERIFY(!form.Command1[ZoomIn]->isEnabled());

    click(form, Stop);
    QVERIFY(!form.Timer2->Enabled());
    QVERIFY(form.Command1[ZoomIn]->isEnabled());
}

void TestView::slideshowRunsOnItsTimer()
{
    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    QVERIFY(!form.Timer2->Enabled());
    // The one slideshow test that lets the timer itself tick. From the first of five entries it
    // takes four ticks to reach the last and a fifth to end, about 100 ms; the long limit is for
    // slow machines.
    Module1::PlayInterval = 20;
    click(form, Play);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Timer2->Enabled(), 10000);
    QCOMPARE(form.CurrentIndex, 5);
    QCOMPARE(viewer.ShownName(), QStringLiteral("e.jpg"));
    QCOMPARE(viewer.CurrentPictureName(), QStringLiteral("e.jpg"));
    QVERIFY(form.Command1[ZoomIn]->isEnabled());
}

void TestView::playbackControls_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("desktopEnabled");

    // The desktop command is the exception among the buttons: it is off after the load and comes
    // on when a show ends or Stop is clicked, even if nothing was playing.
    QTest::newRow("after the load") << QString() << false << false;
    QTest::newRow("during a show") << "play" << true << false;
    QTest::newRow("after stop") << "play stop" << false << true;
    QTest::newRow("after the end of a show") << "play end" << false << true;
    QTest::newRow("stop without a show") << "stop" << false << true;
    QTest::newRow("play again after a show") << "play stop play" << true << false;
}

void TestView::playbackControls()
{
    QFETCH(QString, sequence);
    QFETCH(bool, locked);
    QFETCH(bool, desktopEnabled);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    // From the last entry a single tick ends the show, so "end" needs only one call.
    form.File1->SetListIndex(4);
    Module1::PlayInterval = 30000;
    // Without SkipEmptyParts the empty sequence would give one empty word, which would fall
    // through to the last branch and count as a tick.
    for (const QString& step : sequence.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("play"))
            click(form, Play);
        else if (step == QLatin1String("stop"))
            click(form, Stop);
        else
            form.Timer2_Timer();
    }

    QCOMPARE(form.Timer2->Enabled(), locked);
    for (int index = 1; index <= 15; ++index) {
        // Buttons numbered below ZoomIn stay enabled in every state, as do Play and Stop; the
        // others from ZoomIn on are locked with the show. The test therefore depends on the order
        // of the command numbers.
        bool expected = true;
        if (index == Desktop)
            expected = desktopEnabled;
        else if (index >= ZoomIn && index != Play && index != Stop)
            expected = !locked;
        QVERIFY2(form.Command1[index]->isEnabled() == expected, qPrintable(QStringLiteral("Command1(%1)").arg(index)));
    }
    for (int index = 1; index <= 6; ++index)
        QVERIFY2(form.Option1[index]->isEnabled() == !locked, qPrintable(QStringLiteral("Option1(%1)").arg(index)));
    // The drive, folder and file lists stay usable during a show, so that another folder can be
    // chosen while it runs.
    QVERIFY(form.Frame1->isEnabled());
    QVERIFY(form.Drive1->isEnabled());
    QVERIFY(form.Dir1->isEnabled());
    QVERIFY(form.File1->isEnabled());
}

void TestView::statusLine_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    QTest::newRow("third of five") << "third" << "3/5" << "samplephoto" << "c.bmp";
    QTest::newRow("after a step") << "step" << "2/5" << "samplephoto" << "b.jpg";
    // An empty list reads 0/0, although a change to an empty folder does not itself reset the
    // position.
    QTest::newRow("empty folder") << "empty" << "0/0" << "samplephoto/empty" << QString();
    // The position is given as it stands, even beyond the count, and the name is empty because no
    // entry is selected.
    QTest::newRow("filter left fewer entries, none selected") << "filter" << "4/2" << "samplephoto" << QString();
}

void TestView::statusLine()
{
    QFETCH(QString, situation);
    QFETCH(QString, position);
    QFETCH(QString, folder);
    QFETCH(QString, name);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    QVERIFY(QDir().mkpath(viewer.folder.SamplePath() + QStringLiteral("/empty")));
    if (situation == QLatin1String("third")) {
        form.File1->SetListIndex(2);
    } else if (situation == QLatin1String("step")) {
        click(form, Next);
    } else if (situation == QLatin1String("empty")) {
        form.Dir1->SetPath(viewer.folder.SamplePath() + QStringLiteral("/empty"));
    } else {
        form.File1->SetListIndex(3);
        form.Option1[FormatFilter::Gif]->SetValue(true);
    }

    // Makes the tick by hand, so the test need not wait for the one-second timer.
    form.Timer1_Timer();
    const QString blanks(5, QLatin1Char(' '));
    const QString expectedFolder = QDir::cleanPath(viewer.folder.Path() + QLatin1Char('/') + folder);
    // The blanks after the folder are there even when the name is empty, so the caption then ends
    // in five blanks.
    QCOMPARE(form.Label5->Caption(), position + blanks + expectedFolder + blanks + name);
}

void TestView::statusLineTicksUnderModalWindows_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("About window") << int(About);
    QTest::newRow("exit question") << int(Exit);
}

void TestView::statusLineTicksUnderModalWindows()
{
    QFETCH(int, command);

    MainWindowFixture viewer(FivePictures);
    Form1& form = *viewer.form;
    QCOMPARE(form.Timer1->Interval(), 1000);
    // Clears what an earlier tick may have written, so the caption seen later can only come from
    // the tick under the modal window.
    form.Label5->SetCaption(QString());

    // Inside the window's own event loop: the main window's timer, still counting, gives a tick;
    // then the window closes so that the command returns.
    const testsupport::HeldTimerTicks held;
    QString captionSeen;
    // Has to be queued before the click, as the click does not return until the modal window has
    // closed. The function then runs in that window's event loop.
    QTimer::singleShot(0, this, [&] {
        form.Timer1->TickForTesting();
        captionSeen = form.Label5->Caption();
        if (command == About) {
            if (Form2* about = Forms::Form2().Get())
                about->Unload();
            return;
        }
        // The exit question is found among the top-level windows and answered with No, so the
        // application goes on, which is checked after the click.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->button(QMessageBox::No)->click();
        }
    });
    click(form, command);

    QVERIFY(!rt::ApplicationHasEnded());
    QCOMPARE(captionSeen, QStringLiteral("1/5     %1     a.gif").arg(QDir::cleanPath(viewer.folder.SamplePath())));
}

// Makes the QApplication and runs the slots in the order of their declaration. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestView)
#include "tst_view.moc"
