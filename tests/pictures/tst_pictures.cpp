/*
 * Checks how pictures are decoded, kept and shown, in three layers. The first tests ask the
 * picture service to decode written, sample or peer-suite files and compare sizes, colours and log
 * lines. The middle ones drive a decode cache directly with a counting decoder whose gate holds a
 * decode part-way, so that races between worker and caller happen in a fixed order. The last run
 * the main form and count decodes per thread through a log. One temporary folder serves the whole
 * run, while the service's cache is emptied before each test.
 */
#include "tests/pictures/DecodeLog.h"
#include "tests/support/HeldReads.h"
#include "tests/support/MainWindowFixture.h"

#include "app/Forms.h"
#include "app/picture/decode/DecodeCancel.h"
#include "app/picture/DecodeCache.h"
#include "app/picture/Picture.h"
#include "app/picture/PictureService.h"
#include "app/runtime/Application.h"
#include "app/runtime/controls/Image.h"
#include "tests/support/TestHooks.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

using testsupport::ColourNear;
using testsupport::WriteAll;

namespace {

// Root of the image suites of the peer decoder. The folder may be absent, so tests that read from
// it look for it first and skip.
const QString QtImages = QStringLiteral(TAVREL_TESTDATA "/qtbase/tests/auto/gui/image/");

// Four quadrants, red, green, blue and yellow from the top left, so that a scaled, turned or
// misplaced decode shows.
QImage quadrants(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // Integer halves: with an odd side the right or lower quadrants take the pixel more. A height
    // of 75 gives h = 37, so 37 rows above and 38 below.
    const int w = size.width() / 2, h = size.height() / 2;
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (x >= w && y < h)
                image.setPixel(x, y, qRgb(0, 255, 0));
            else if (x < w && y >= h)
                image.setPixel(x, y, qRgb(0, 0, 255));
            else if (x >= w && y >= h)
                image.setPixel(x, y, qRgb(255, 255, 0));
        }
    }
    return image;
}

// Writes a test picture in the format its file name ends in, as a null format makes QImage::save
// go by the suffix. False means that nothing usable was written, and callers check it.
bool writeQuadrants(const QString& path, const QSize& size)
{
    // A PCX comes out plain red instead of in quadrants, so a test that reads one back can check
    // for red only.
    if (path.endsWith(QLatin1String(".pcx")))
        return testsupport::WritePicture(path, size, Qt::red);
    return quadrants(size).save(path, nullptr, 95);
}

// A decoder for the cache that makes a picture from the file's first byte and counts its calls.
class CountingDecoder
{
public:
    // Runs on whichever thread the cache decodes on, so what it changes is atomic or a semaphore.
    // `held`, `side` and `oversize` are plain members that tests set before the first request.
    rt::DecodedPicture operator()(const QString& path, const QSize& bound)
    {
        ++calls;
        // Every thread other than the application's counts as a worker, so a decode made inside a
        // test's own Get call raises `calls` alone.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++onWorker;
        // Released before the gate: a test that acquires `started` knows that the decode is
        // running and no longer queued.
        started.release();
        if (path == held) {
            // The permit goes straight back, so one release by the test opens the gate for this
            // decode and for later ones of the same file.
            gate.acquire();
            gate.release();
            // A decoder that stops part-way gives no picture.
            if (rt::DecodeCancelled()) {
                // Counted here alone, so only a stopped decode of `held` shows in this number.
                ++cancelled;
                return {};
            }
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The first byte becomes the red channel, by which a test tells whose content, or which
        // version of it, a decode holds: 'A' gives red 65, and an empty file gives 0.
        const QByteArray content = file.readAll();
        // A bound asks for a reduction of a picture larger than any bound of these tests.
        const QSize full = bound.isValid() ? QSize(4000, 3000) : QSize(side, side);
        // Each direction is limited by itself. A bound of 100 x 80 with an oversize of 2 gives 200
        // x 160, and `full` still reports 4000 x 3000. Without a bound the picture is `side` by
        // `side`.
        QImage image(full.boundedTo(bound.isValid() ? bound * oversize : full), QImage::Format_ARGB32);
        image.fill(qRgb(content.isEmpty() ? 0 : uchar(content.at(0)), 0, 0));
        return {image, full};
    }

    // Width and height of the picture when no bound is asked for.
    int side = 10;
    // How much larger than the bound the picture comes, as a JPEG reduced in its DCT comes.
    int oversize = 1;
    // Tests read these while or after workers raise them. The cache gets the decoder through
    // std::ref, so both sides see the same counters, and each test declares the decoder before the
    // cache so that it outlives the cache's use of it.
    std::atomic<int> calls{0};
    std::atomic<int> onWorker{0};
    std::atomic<int> cancelled{0};
    // Gains a permit with each decode begun, for any file and on any thread.
    QSemaphore started;
    // The decode of `held` waits at the gate while a test keeps it closed.
    QString held;
    // One permit means open. A test takes it to close the gate before it asks for `held`, and
    // gives it back to let the decode go on.
    QSemaphore gate{1};
};

// How a test leaves the file it has a picture decoded from.
enum class FileState { Written, Absent, Folder, ReadsFail, ReadsHang };

// Gives the byte that CountingDecoder painted, 0 to 255, or -1 for a null image, which therefore
// cannot be confused with a file starting with a zero byte.
int firstByteOf(const rt::DecodedPicture& decoded)
{
    return decoded.image.isNull() ? -1 : qRed(decoded.image.pixel(0, 0));
}

} // namespace

// Lets the enum travel in a test data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(FileState)

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls these three by name: the first once before all tests, the other two around
    // every test and every data row.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without it, which then
    // runs once for each row.
    void decodesToTheBound_data();
    void decodesToTheBound();
    void exifOrientation_data();
    void exifOrientation();
    void iconShowsItsLargestImage_data();
    void iconShowsItsLargestImage();
    void animationShowsItsFirstFrame();
    void pictureAboveTheAllocationLimit_data();
    void pictureAboveTheAllocationLimit();
    void truncatedJpegShowsItsUpperPart();
    void logTellsWhyAPictureIsNotShown_data();
    void logTellsWhyAPictureIsNotShown();
    void sampleFolderShowsEveryPicture_data();
    void sampleFolderShowsEveryPicture();

    void stretchedPictureCoversTheFrame_data();
    void stretchedPictureCoversTheFrame();
    void zoomDecodesOnlyWhenTheFrameOutgrowsTheDecode();
    void previewIsServedByTheViewsDecode();

    void keptDecodeServesTheSecondRequest_data();
    void keptDecodeServesTheSecondRequest();
    void largerKeptDecodeServesASmallerRequest_data();
    void largerKeptDecodeServesASmallerRequest();
    void changedFileIsDecodedAfresh_data();
    void changedFileIsDecodedAfresh();
    void keptPicturesStayWithinTheBudget();
    void readAheadKeepsWhatItAsksForAgain();
    void prefetchDecodesOnTheWorker();
    void requestWaitsForARunningPrefetch();
    void requestTakesOverAQueuedPrefetch();
    void newerPrefetchReplacesAQueuedOne();
    void clearWaitsForTheRunningPrefetch();
    void readAheadOutsideTheNewWindowStops_data();
    void readAheadOutsideTheNewWindowStops();
    void wantedDecodeIsNeitherQueuedBehindNorStopped_data();
    void wantedDecodeIsNeitherQueuedBehindNorStopped();
    void cancelledJpegDecodeStopsPartWay();

    void stepDecodesItsPictureOnce();
    void stepToAPrefetchedPictureDecodesNothing();
    void slideshowTickShowsAPrefetchedPicture();
    void readAheadFollowsTheDirectionOfTravel();
    void zoomInFindsItsDecodeReady();
    void undecodableFileIsTriedOncePerShowing();

private:
    // Lives as long as the test object, so files written by one test or row are still there for
    // the next. Tests that need a fresh or missing file remove it first or use a name of their
    // own.
    QTemporaryDir folder_;
};

// The cast gives a QApplication because QTEST_MAIN creates one in a program that uses widgets. The
// set-up comes before any picture or form is made.
void TestPictures::initTestCase()
{
    rt::SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

// Without this a decode kept from an earlier row could answer the next one, and the decode counts
// would come out too low.
void TestPictures::init()
{
    rt::PictureService::ClearCache();
}

// The limit is static to QImageReader. It is set back here, not at the end of the tests that lower
// it, because a failed check returns from a test early while cleanup still runs.
void TestPictures::cleanup()
{
    QImageReader::setAllocationLimit(128);
}

void TestPictures::decodesToTheBound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("expected");

    // A stretched picture is drawn over the bound whatever its proportions: each direction is
    // reduced to the bound by itself and never enlarged.
    QTest::newRow("jpeg, both ways") << "a.jpg" << QSize(400, 300) << QSize(100, 150) << QSize(100, 150);
    // Width goes from 400 to 100, while 50 is already below 150 and stays: the result is 100 x 50,
    // not the 100 x 13 that keeping the proportions would give.
    QTest::newRow("jpeg, wide and flat") << "b.jpg" << QSize(400, 50) << QSize(100, 150) << QSize(100, 50);
    QTest::newRow("jpeg, smaller than the bound") << "c.jpg" << QSize(40, 30) << QSize(100, 150) << QSize(40, 30);
    // A default QSize is invalid and stands for no bound.
    QTest::newRow("jpeg, no bound") << "d.jpg" << QSize(400, 300) << QSize() << QSize(400, 300);
    QTest::newRow("bmp, which its reader cannot scale") << "e.bmp" << QSize(400, 300) << QSize(100, 150)
                                                        << QSize(100, 150);
    QTest::newRow("png, tall and narrow") << "f.png" << QSize(30, 500) << QSize(100, 150) << QSize(30, 150);
    QTest::newRow("pcx") << "g.pcx" << QSize(400, 300) << QSize(100, 150) << QSize(100, 150);
}

void TestPictures::decodesToTheBound()
{
    QFETCH(QString, name);
    QFETCH(QSize, stored);
    QFETCH(QSize, bound);
    QFETCH(QSize, expected);
    const QString path = folder_.filePath(name);
    QVERIFY(writeQuadrants(path, stored));

    QSize fullSize;
    // The stored size comes back through the last argument even when the image itself was reduced.
    const QImage image = rt::PictureService::Decode(path, bound, &fullSize);
    QCOMPARE(image.size(), expected);
    QCOMPARE(fullSize, stored);
    // The PCX was written plain red, so its centre is enough and the quadrant checks below would
    // fail on it.
    if (name.endsWith(QLatin1String(".pcx"))) {
        QVERIFY(ColourNear(image.pixel(image.width() / 2, image.height() / 2), qRgb(255, 0, 0), 8));
        return;
    }
    // Each quadrant lands where it was, whatever the scaling.
    const int w = image.width(), h = image.height();
    // The points are the middles of the quadrants, away from the edges that scaling blurs: for 100
    // x 150 they lie at x 25 and 75, y 37 and 112. The tolerance of 40 leaves room for JPEG loss.
    QVERIFY(ColourNear(image.pixel(w / 4, h / 4), qRgb(255, 0, 0), 40));
    QVERIFY(ColourNear(image.pixel(3 * w / 4, h / 4), qRgb(0, 255, 0), 40));
    QVERIFY(ColourNear(image.pixel(w / 4, 3 * h / 4), qRgb(0, 0, 255), 40));
    QVERIFY(ColourNear(image.pixel(3 * w / 4, 3 * h / 4), qRgb(255, 255, 0), 40));
}

void TestPictures::exifOrientation_data()
{
    if (!QFileInfo::exists(QtImages))
        QSKIP("The peer decoder suites are not beside the checkout");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("bound");
    // EXIF defines the orientations 1 to 8, mirrored and turned ones among them, and each has a
    // file of its own.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        QTest::addRow("%d, full size", orientation) << orientation << QSize();
        // Reduced to a bound that is not square, so that a turned picture asked for unturned shows.
        QTest::addRow("%d, reduced", orientation) << orientation << QSize(4, 8);
    }
}

void TestPictures::exifOrientation()
{
    QFETCH(int, orientation);
    QFETCH(QSize, bound);
    const QString path = QtImages + QStringLiteral("qimage/images/jpeg_exif_orientation_value_%1.jpg").arg(orientation);
    const QImage image = rt::PictureService::Decode(path, bound);
    // The files hold 10 x 10 pixels. With the bound of 4 x 8 both directions are reduced to
    // exactly the bound, so a mix-up of width and height would give a different size.
    QCOMPARE(image.size(), bound.isValid() ? bound : QSize(10, 10));
    // Upright, the picture has a red top-left and a blue top-right corner pixel.
    const QRgb topLeft = image.pixel(0, 0), topRight = image.pixel(image.width() - 1, 0);
    // At full size a corner pixel keeps nearly its pure colour. In the reduction it is blended
    // with its neighbours, so only a lead of more than 30 of the right channel over the other is
    // asked for.
    if (bound.isValid()) {
        QVERIFY2(qRed(topLeft) > qBlue(topLeft) + 30, qPrintable(QString::number(topLeft, 16)));
        QVERIFY2(qBlue(topRight) > qRed(topRight) + 30, qPrintable(QString::number(topRight, 16)));
    } else {
        QVERIFY(qRed(topLeft) > 250 && qGreen(topLeft) < 5 && qBlue(topLeft) < 5);
        QVERIFY(qBlue(topRight) > 250 && qGreen(topRight) < 5 && qRed(topRight) < 5);
    }
}

void TestPictures::iconShowsItsLargestImage_data()
{
    if (!QFileInfo::exists(QtImages))
        QSKIP("The peer decoder suites are not beside the checkout");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("expected");
    // Empty where the expected size alone tells which image was chosen. Where two images share the
    // largest size, the pixels have to decide.
    QTest::addColumn<QString>("reference");
    QTest::newRow("largest entry fifth of eighteen")
        << TAVREL_TESTDATA "/gdk-pixbuf/tests/test-images/reftests/bug785447.ico" << QSize(256, 256) << QString();
    QTest::newRow("PNG-compressed first entry") << QtImages + "qicoimageformat/icons/valid/Qt.ico" << QSize(256, 256)
                                                << QString();
    QTest::newRow("largest twice: the first of them")
        << QtImages + "qicoimageformat/icons/valid/semitransparent.ico" << QSize(48, 48)
        << QtImages + "qimagereader/baseline/semitransparent.png";
    QTest::newRow("cursor") << QtImages + "qicoimageformat/icons/valid/yellow.cur" << QSize(32, 32) << QString();
}

void TestPictures::iconShowsItsLargestImage()
{
    QFETCH(QString, path);
    QFETCH(QSize, expected);
    QFETCH(QString, reference);
    const QImage image = rt::PictureService::Decode(path, QSize());
    QCOMPARE(image.size(), expected);
    // Both sides are brought to one pixel format first, since images in different formats could
    // differ in the comparison though they look the same.
    if (!reference.isEmpty())
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), QImage(reference).convertToFormat(QImage::Format_ARGB32));
}

void TestPictures::animationShowsItsFirstFrame()
{
    const QString path = QtImages + QStringLiteral("qimagereader/images/four-frames.gif");
    if (!QFileInfo::exists(path))
        QSKIP("The peer decoder suites are not beside the checkout");
    // The frames start black, white, green and blue.
    const QImage image = rt::PictureService::Decode(path, QSize(32, 32));
    QCOMPARE(image.size(), QSize(32, 32));
    // The colour is put together again without its alpha, so the comparison concerns red, green
    // and blue alone.
    QCOMPARE(qRgb(qRed(image.pixel(0, 0)), qGreen(image.pixel(0, 0)), qBlue(image.pixel(0, 0))), qRgb(0, 0, 0));
}

void TestPictures::pictureAboveTheAllocationLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("expected");
    // 1000 x 800 pictures take 3.2 MB decoded, over a limit of 1 MB.
    QTest::newRow("jpeg reduced in its reader") << "big.jpg" << QSize(200, 150) << QSize(200, 150);
    // The invalid expected size stands for a decode that gives no image. For the row above, 200 x
    // 150 at four bytes a pixel takes 120,000 bytes and fits the limit.
    QTest::newRow("jpeg at full size") << "big.jpg" << QSize() << QSize();
    QTest::newRow("bmp, whose reader cannot reduce") << "big.bmp" << QSize(200, 150) << QSize();
}

void TestPictures::pictureAboveTheAllocationLimit()
{
    QFETCH(QString, name);
    QFETCH(QSize, bound);
    QFETCH(QSize, expected);
    const QString path = folder_.filePath(name);
    // Two rows use big.jpg, and the second finds the file that the first wrote.
    QVERIFY(QFileInfo::exists(path) || writeQuadrants(path, QSize(1000, 800)));
    // In MiB, and in force for the whole process until cleanup sets it back.
    QImageReader::setAllocationLimit(1);
    const QImage image = rt::PictureService::Decode(path, bound);
    // A null image reports 0 x 0 while a default QSize is -1 x -1, so the invalid marker is
    // translated before comparing.
    QCOMPARE(image.size(), expected.isValid() ? expected : QSize(0, 0));
    QCOMPARE(image.isNull(), !expected.isValid());
}

// A JPEG written in one pass stores its rows from the top down, so a file cut to a third still
// holds the upper part. It must come out at its whole size rather than be refused.
void TestPictures::truncatedJpegShowsItsUpperPart()
{
    const QString whole = folder_.filePath("whole.jpg"), cut = folder_.filePath("cut.jpg");
    QVERIFY(quadrants(QSize(320, 240)).save(whole, "JPG", 90));
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY(WriteAll(cut, source.readAll().left(source.size() / 3)));
    for (const QSize& bound : {QSize(), QSize(160, 120)}) {
        const QImage image = rt::PictureService::Decode(cut, bound);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), bound.isValid() ? bound : QSize(320, 240));
        // Height / 8 is row 30 of 240, or row 15 of 120, well inside the part that the kept bytes
        // cover. Nothing is asked of the lower half.
        QVERIFY(ColourNear(image.pixel(image.width() / 4, image.height() / 8), qRgb(255, 0, 0), 40));
        QVERIFY(ColourNear(image.pixel(3 * image.width() / 4, image.height() / 8), qRgb(0, 255, 0), 40));
    }
}

void TestPictures::logTellsWhyAPictureIsNotShown_data()
{
    QTest::addColumn<FileState>("state");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<QString>("reason");
    // The JPEG is made in memory so that rows can take all of it or only its beginning.
    QBuffer saved;
    QVERIFY(saved.open(QIODevice::WriteOnly));
    QVERIFY(quadrants(QSize(1000, 800)).save(&saved, "JPG", 90));
    const QByteArray jpeg = saved.data();
    QTest::newRow("no such file") << FileState::Absent << QByteArray() << 128 << "(there is no such file)";
    QTest::newRow("a folder") << FileState::Folder << QByteArray() << 128 << "(not a regular file)";
    // The system's own wording for the error, so the expected line matches on platforms that
    // phrase it differently.
    const QString ioError = QString::fromStdString(std::generic_category().message(EIO));
    QTest::newRow("reads that fail") << FileState::ReadsFail << jpeg << 128 << "(it cannot be read: " + ioError + ")";
    QTest::newRow("reads that do not answer") << FileState::ReadsHang << jpeg << 128 << "(the file does not answer)";
    QTest::newRow("JPEG cut in its tables") << FileState::Written << jpeg.left(100) << 128
                                            << "(its JPEG header is cut short or damaged)";
    // Two bytes are just the marker that opens every JPEG, with no header after it.
    QTest::newRow("JPEG cut after its start") << FileState::Written << jpeg.left(2) << 128
                                              << "(its JPEG header is cut short or damaged)";
    // 1000 x 800 takes 3.2 MB decoded whole.
    QTest::newRow("over the allocation limit") << FileState::Written << jpeg << 1 << "within the allocation limit";
}

// One line for each picture not shown, with the reason it was not.
void TestPictures::logTellsWhyAPictureIsNotShown()
{
    QFETCH(FileState, state);
    QFETCH(QByteArray, bytes);
    QFETCH(int, limitMiB);
    QFETCH(QString, reason);
    // The row's name goes into the file name, so each row has a path of its own and the row for an
    // absent file does not meet one left by another.
    const QString path = folder_.filePath(QStringLiteral("log%1.jpg").arg(QTest::currentDataTag()));
    if (state == FileState::Folder)
        QVERIFY(QDir().mkpath(path));
    else if (state != FileState::Absent)
        QVERIFY(WriteAll(path, bytes));
    // The held reads are picked out by the bare file name in bytes, not by the whole path.
    const QByteArray fileName = rt::PathToBytes(rt::LastComponent(path));
    // Made only for the two rows about reads, so the others read their files undisturbed.
    std::optional<testsupport::HeldReads> held;
    if (state == FileState::ReadsFail || state == FileState::ReadsHang)
        held.emplace(QList<QByteArray> {fileName});
    // Let go with false before the decode begins, so this row gets reads that fail at once, while
    // the hanging row leaves them held.
    if (state == FileState::ReadsFail)
        held->LetGo(fileName, false);
    // A read held past the bound is given up.
    if (state == FileState::ReadsHang)
        rt::SetPictureReadBoundForTesting(50);
    // Runs on every way out, a failed check included, so the short bound does not carry over to
    // later rows or tests.
    const auto restore = qScopeGuard([] { rt::SetPictureReadBoundForTesting(0); });
    QImageReader::setAllocationLimit(limitMiB);
    // Begins after the set-up, so it collects just the lines that the decode below writes.
    PictureLogLines log;
    QVERIFY(rt::PictureService::Decode(path, QSize()).isNull());
    // The reason brings its own brackets, since the line about the allocation limit has none.
    const QString line = QStringLiteral("Cannot decode \"%1\" %2").arg(rt::DisplayName(path), reason);
    // Comparing the whole list also fails when a second line is logged for the same picture.
    QCOMPARE(log.Lines(), QStringList {line});
}

void TestPictures::sampleFolderShowsEveryPicture_data()
{
    QTest::addColumn<QString>("path");
    // The rows come from the folder itself, so a picture added to it is tested without a change
    // here.
    const QDir samples(QStringLiteral(TAVREL_SOURCE_DIR "/samplephoto"));
    for (const QString& name : samples.entryList(QDir::Files))
        QTest::newRow(qPrintable(name)) << samples.filePath(name);
}

void TestPictures::sampleFolderShowsEveryPicture()
{
    QFETCH(QString, path);
    QWidget frame;
    // Positions and sizes are in twips, 15 to a pixel here: 6450 x 5205 makes a frame of 430 x
    // 347.
    rt::Image image(&frame, 0, 0, 6450, 5205, rt::ImageSizing::Stretch);
    image.SetPicture(rt::LoadPicture(path));
    QVERIFY(image.ShowsPicture());
    const QSize shown = image.ShownImage().size();
    // Asks for more than one pixel each way, so a picture that is merely not empty does not pass.
    QVERIFY(shown.width() > 1 && shown.height() > 1);
}

void TestPictures::stretchedPictureCoversTheFrame_data()
{
    QTest::addColumn<QSize>("stored");
    // The size kept in memory, which is not enlarged: 60 x 900 keeps its width of 60, below 430,
    // and only its height comes down to 347.
    QTest::addColumn<QSize>("decoded");
    // The frame is 6450 x 5205 twips: 430 x 347 pixels.
    QTest::newRow("tall and narrow") << QSize(60, 900) << QSize(60, 347);
    QTest::newRow("wide and flat") << QSize(900, 60) << QSize(430, 60);
    QTest::newRow("larger both ways") << QSize(1200, 900) << QSize(430, 347);
}

void TestPictures::stretchedPictureCoversTheFrame()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, decoded);
    const QString path = folder_.filePath(QStringLiteral("cover%1x%2.png").arg(stored.width()).arg(stored.height()));
    // One plain colour in a lossless format, so the corners can be compared exactly.
    QImage solid(stored, QImage::Format_RGB32);
    solid.fill(Qt::red);
    QVERIFY(solid.save(path));
    QWidget frame;
    frame.setFixedSize(500, 400);
    rt::Image image(&frame, 0, 0, 6450, 5205, rt::ImageSizing::Stretch);
    image.setAutoFillBackground(true);
    // Whatever the picture leaves uncovered shows this white and fails the comparison with red.
    image.setPalette(QPalette(Qt::white));
    image.SetPicture(rt::LoadPicture(path));
    // The bound counts device pixels: 430 x 347 at a ratio of 1, 860 x 694 at a ratio of 2.
    QCOMPARE(image.DecodeBound(), QSize(430, 347) * image.devicePixelRatioF());
    QCOMPARE(image.ShownImage().size(), decoded * image.devicePixelRatioF());
    const QImage drawn = image.grab().toImage();
    // The corners show whether a picture smaller than the frame in one direction is stretched over
    // it when drawn: 60 columns have to reach across all 430.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(drawn.width() - 1, 0), QPoint(0, drawn.height() - 1),
                                 QPoint(drawn.width() - 1, drawn.height() - 1)})
        QCOMPARE(QColor(drawn.pixel(corner)), QColor(Qt::red));
}

void TestPictures::zoomDecodesOnlyWhenTheFrameOutgrowsTheDecode()
{
    // Counts decodes by file name from here on, so each Total below includes those of the earlier
    // steps.
    DecodeLog log;
    const QString big = folder_.filePath("zoom.jpg"), small = folder_.filePath("small.jpg");
    QVERIFY(writeQuadrants(big, QSize(2000, 1500)));
    QVERIFY(writeQuadrants(small, QSize(200, 150)));
    QWidget frame;
    // 344 x 278 pixels: the JPEG is decoded at a quarter, 500 x 375, and reduced to the frame.
    rt::Image image(&frame, 0, 0, 5160, 4164, rt::ImageSizing::Stretch);
    image.SetPicture(rt::LoadPicture(big));
    QCOMPARE(image.ShownImage().size(), image.DecodeBound());
    QCOMPARE(log.Total("zoom.jpg"), 1);

    // A zoom within the quarter is reduced from it again, without decoding.
    image.SetWidth(6192);
    image.SetHeight(4996.8f);
    // The frame is now about 413 x 333 pixels, still inside the 500 x 375 of the first decode.
    QCOMPARE(image.ShownImage().size(), image.DecodeBound());
    QCOMPARE(log.Total("zoom.jpg"), 1);

    // Past it, growing the width and then the height decodes once, when the picture is next needed.
    image.SetWidth(9000);
    image.SetHeight(7000);
    // The new frame of 600 x 467 pixels exceeds 500 x 375, yet the changes of size alone decode
    // nothing. Decoding at each of them would cost two decodes, the first for a size that is never
    // shown.
    QCOMPARE(log.Total("zoom.jpg"), 1);
    // Asking for the image is what brings on the second decode.
    QCOMPARE(image.ShownImage().size(), image.DecodeBound());
    QCOMPARE(log.Total("zoom.jpg"), 2);

    // A smaller frame is drawn from the decode it has.
    image.SetWidth(4953.6f);
    image.SetHeight(3997.44f);
    // The frame has shrunk to about 330 pixels wide, but the image keeps the 600 of the frame
    // before, 9000 twips / 15. Fitting it to the frame is left to the drawing.
    QCOMPARE(image.ShownImage().size().width(), qRound(9000 / 15.0 * image.devicePixelRatioF()));
    QCOMPARE(log.Total("zoom.jpg"), 2);

    // A picture smaller than the frame was decoded whole: no frame can outgrow it.
    image.SetPicture(rt::LoadPicture(small));
    image.SetWidth(6450);
    image.SetHeight(5205);
    // The frame of 430 x 347 is larger than the file, and the image stays at the stored 200 x 150.
    QCOMPARE(image.ShownImage().size(), QSize(200, 150));
    QCOMPARE(log.Total("small.jpg"), 1);
}

void TestPictures::previewIsServedByTheViewsDecode()
{
    // A 24-megapixel photo is decoded at an eighth for the main view; the larger preview frame is
    // reduced from that decode.
    const QString path = folder_.filePath("photo.jpg");
    QImage photo(QSize(5000, 3400), QImage::Format_RGB32);
    photo.fill(Qt::red);
    {
        // The inner block ends the painter before the image is saved, so that all its drawing is
        // finished.
        QPainter painter(&photo);
        painter.fillRect(2500, 0, 2500, 1700, QColor(0, 255, 0));
        painter.fillRect(0, 1700, 2500, 1700, QColor(0, 0, 255));
        painter.fillRect(2500, 1700, 2500, 1700, QColor(255, 255, 0));
    }
    QVERIFY(photo.save(path, "JPG", 90));
    DecodeLog log;
    QWidget frame;
    rt::Image view(&frame, 0, 0, 6450, 5205, rt::ImageSizing::Stretch);
    view.SetPicture(rt::LoadPicture(path));
    QCOMPARE(view.ShownImage().size(), view.DecodeBound());
    QCOMPARE(log.Total("photo.jpg"), 1);

    // 9330 x 6285 twips are 622 x 419 pixels. An eighth of 5000 x 3400 is 625 x 425, just large
    // enough to serve this frame, although the view itself needed only 430 x 347.
    rt::Image preview(&frame, 0, 0, 9330, 6285, rt::ImageSizing::Stretch);
    preview.SetPicture(rt::LoadPicture(path));
    const QImage shown = preview.ShownImage();
    QCOMPARE(shown.size(), QSize(622, 419) * preview.devicePixelRatioF());
    // Still the one decode made for the view. The colours below then show that the shared decode
    // was reduced without moving its parts.
    QCOMPARE(log.Total("photo.jpg"), 1);
    const int w = shown.width(), h = shown.height();
    QVERIFY(ColourNear(shown.pixel(w / 4, h / 4), qRgb(255, 0, 0), 40));
    QVERIFY(ColourNear(shown.pixel(3 * w / 4, h / 4), qRgb(0, 255, 0), 40));
    QVERIFY(ColourNear(shown.pixel(w / 4, 3 * h / 4), qRgb(0, 0, 255), 40));
    QVERIFY(ColourNear(shown.pixel(3 * w / 4, 3 * h / 4), qRgb(255, 255, 0), 40));
}

void TestPictures::keptDecodeServesTheSecondRequest_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("decodable") << true;
    // A file that cannot be decoded is not tried again by the second decode of a step either.
    QTest::newRow("missing") << false;
}

void TestPictures::keptDecodeServesTheSecondRequest()
{
    QFETCH(bool, exists);
    const QString path = folder_.filePath("kept");
    // The folder outlives the row, so the file of the first row has to go before the row that
    // needs it missing.
    QFile::remove(path);
    if (exists)
        QVERIFY(WriteAll(path, "A"));
    CountingDecoder decoder;
    // A budget of 1 MiB, far above the 800 and 3,200 bytes of these decodes, so nothing is dropped
    // for lack of room.
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    const rt::DecodedPicture first = cache.Get(path, QSize(20, 10));
    const rt::DecodedPicture second = cache.Get(path, QSize(20, 10));
    QCOMPARE(decoder.calls.load(), 1);
    // For the missing file -1 stands for the failure, which is remembered like a picture: the
    // second request makes no second attempt.
    QCOMPARE(firstByteOf(second), exists ? 'A' : -1);
    QCOMPARE(second.image.size(), first.image.size());
    // Another bound is another decode.
    QCOMPARE(cache.Get(path, QSize(40, 20)).image.isNull(), !exists);
    // 40 x 20 is larger than the 20 x 10 kept, so it takes a decode. A remembered failure likewise
    // holds for its own bound, and the missing file is tried once more.
    QCOMPARE(decoder.calls.load(), 2);
}

void TestPictures::largerKeptDecodeServesASmallerRequest_data()
{
    QTest::addColumn<int>("oversize");
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::addColumn<int>("decodes");
    QTest::addColumn<QSize>("served");
    QTest::newRow("smaller both ways") << 1 << QSize(100, 80) << QSize(60, 40) << 1 << QSize(60, 40);
    QTest::newRow("smaller one way") << 1 << QSize(100, 80) << QSize(100, 20) << 1 << QSize(100, 20);
    // 40 is below 80, but 120 exceeds 100, and a kept decode has to cover both directions.
    QTest::newRow("larger one way") << 1 << QSize(100, 80) << QSize(120, 40) << 2 << QSize(120, 40);
    QTest::newRow("beyond the bound, within the decode") << 2 << QSize(100, 80) << QSize(190, 150) << 1
                                                         << QSize(190, 150);
    // With an oversize of 2 the decode for 100 x 80 is really 200 x 160. That covers the 190 x 150
    // of the row above, but not a width of 210.
    QTest::newRow("beyond the decode") << 2 << QSize(100, 80) << QSize(210, 150) << 2 << QSize(210, 150);
}

void TestPictures::largerKeptDecodeServesASmallerRequest()
{
    QFETCH(int, oversize);
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    QFETCH(int, decodes);
    QFETCH(QSize, served);
    const QString path = folder_.filePath("larger");
    QVERIFY(WriteAll(path, "L"));
    CountingDecoder decoder;
    decoder.oversize = oversize;
    // 64 MiB hold both decodes of every row, so the counts depend on the sizes alone and not on
    // the budget.
    rt::DecodeCache cache(64 << 20, std::ref(decoder));
    // Served at exactly the size asked for, even when the decode behind it is twice as large.
    QCOMPARE(cache.Get(path, first).image.size(), first);
    const rt::DecodedPicture decoded = cache.Get(path, second);
    QCOMPARE(decoder.calls.load(), decodes);
    QCOMPARE(decoded.image.size(), served);
    // The stored size goes along unchanged, also when the image was reduced from a kept decode.
    QCOMPARE(decoded.fullSize, QSize(4000, 3000));
    QCOMPARE(firstByteOf(decoded), int('L'));
    // The request it was first decoded for is served as before.
    QCOMPARE(cache.Get(path, first).image.size(), first);
    // The last request adds no decode: a second, larger decode has not cost the first request its
    // answer.
    QCOMPARE(decoder.calls.load(), decodes);
}

void TestPictures::changedFileIsDecodedAfresh_data()
{
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("sameTime");
    QTest::addColumn<bool>("byRename");
    QTest::newRow("grown") << QByteArray("BB") << false << false;
    // The file keeps its size and gets its old modification time back, so neither of these two can
    // give the change away.
    QTest::newRow("same size, rewritten in place") << QByteArray("B") << true << false;
    QTest::newRow("same size and time, renamed over") << QByteArray("B") << true << true;
}

void TestPictures::changedFileIsDecodedAfresh()
{
    QFETCH(QByteArray, replacement);
    QFETCH(bool, sameTime);
    QFETCH(bool, byRename);
    const QString path = folder_.filePath("changing");
    QFile::remove(path);
    QVERIFY(WriteAll(path, "A"));
    // Noted before the first decode, to be put on the replacement later.
    const QDateTime written = QFileInfo(path).lastModified();
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    QCOMPARE(firstByteOf(cache.Get(path, QSize(8, 8))), 'A');

    if (byRename) {
        const QString other = folder_.filePath("changing.new");
        QVERIFY(WriteAll(other, replacement));
        QFile file(other);
        // Setting a time needs an open file, and ReadWrite opens it without emptying it as
        // WriteOnly would.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        // QFile::rename refuses to replace an existing file, so the old one is removed first.
        QFile::remove(path);
        QVERIFY(QFile::rename(other, path));
    } else {
        QVERIFY(WriteAll(path, replacement));
        if (sameTime) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
        }
    }
    QCOMPARE(firstByteOf(cache.Get(path, QSize(8, 8))), 'B');
    // Two decodes: the change was noticed, and the first picture was not served again.
    QCOMPARE(decoder.calls.load(), 2);
}

void TestPictures::keptPicturesStayWithinTheBudget()
{
    CountingDecoder decoder;
    // Each decode holds 100 x 100 x 4 bytes; the budget takes two of them.
    const qsizetype budget = 90000;
    rt::DecodeCache cache(budget, std::ref(decoder));
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(folder_.filePath(QStringLiteral("budget%1").arg(i)));
        QVERIFY(WriteAll(paths.last(), QByteArray(1, char('a' + i))));
        cache.Get(paths.last(), QSize(100, 100));
        // Checked after every request, so the budget must hold at each step and not only at the
        // end.
        QVERIFY(cache.KeptBytes() <= budget);
    }
    QCOMPARE(decoder.calls.load(), 4);
    cache.Get(paths.last(), QSize(100, 100));
    // The latest picture is still kept, so no decode is added.
    QCOMPARE(decoder.calls.load(), 4);
    cache.Get(paths.first(), QSize(100, 100));
    // The first picture had to make room for later ones and is decoded again.
    QCOMPARE(decoder.calls.load(), 5);

    // A decode dearer than the whole budget is never kept.
    cache.Get(paths.first(), QSize(200, 200));
    cache.Get(paths.first(), QSize(200, 200));
    // 200 x 200 x 4 is 160,000 bytes, over the whole 90,000: both requests decode, from 5 to 7.
    QCOMPARE(decoder.calls.load(), 7);
    QVERIFY(cache.KeptBytes() <= budget);
}

// A picture decoded ahead and not shown yet is what the next read-ahead asks for again: the budget
// lets go of an older one instead, such as one shown already.
void TestPictures::readAheadKeepsWhatItAsksForAgain()
{
    CountingDecoder decoder;
    // Each decode holds 100 x 100 x 4 bytes; the budget takes two of them.
    rt::DecodeCache cache(90000, std::ref(decoder));
    const QString ahead = folder_.filePath("ahead-kept"), shown = folder_.filePath("shown"),
                  next = folder_.filePath("next");
    for (const QString& path : {ahead, shown, next})
        QVERIFY(WriteAll(path, "K"));
    cache.Get(ahead, QSize(100, 100));
    cache.Get(shown, QSize(100, 100));
    // `ahead` is already kept, so this decodes nothing. It is the older of the two, and being
    // asked for again is what must save it from the next request.
    cache.ReadAhead({{ahead, QSize(100, 100)}});
    cache.Get(next, QSize(100, 100));
    // Three files, three decodes: 80,000 bytes were kept, and `next` pushes one of the two earlier
    // pictures out.
    QCOMPARE(decoder.calls.load(), 3);
    cache.Get(ahead, QSize(100, 100));
    // `ahead` was spared.
    QCOMPARE(decoder.calls.load(), 3);
    cache.Get(shown, QSize(100, 100));
    // `shown` was the one dropped, so it takes a fourth decode.
    QCOMPARE(decoder.calls.load(), 4);
}

void TestPictures::prefetchDecodesOnTheWorker()
{
    const QString path = folder_.filePath("ahead");
    QVERIFY(WriteAll(path, "P"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    cache.Prefetch(path, QSize(16, 16));
    // The decode runs on another thread, so the counters mean something only after this wait.
    cache.WaitForPrefetches();
    QCOMPARE(decoder.onWorker.load(), 1);
    // Asking again, ahead or now, finds the decode made.
    cache.Prefetch(path, QSize(16, 16));
    QCOMPARE(firstByteOf(cache.Get(path, QSize(16, 16))), 'P');
    cache.WaitForPrefetches();
    // Neither the second prefetch nor the request led to another decode.
    QCOMPARE(decoder.calls.load(), 1);
}

void TestPictures::requestWaitsForARunningPrefetch()
{
    const QString path = folder_.filePath("running");
    QVERIFY(WriteAll(path, "R"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    decoder.held = path;
    // Closed before the prefetch, so the worker is sure to stop inside the decode.
    decoder.gate.acquire();
    cache.Prefetch(path, QSize(16, 16));
    // Goes on only when the worker is in the decoder, and fails after five seconds rather than
    // hang. Without it the request could meet a prefetch still queued, which is another case.
    QVERIFY(decoder.started.tryAcquire(1, 5000));
    // The request below blocks this thread, so another one has to open the gate, late enough for
    // the request to be waiting by then.
    std::thread opener([&decoder] {
        QThread::msleep(50);
        decoder.gate.release();
    });
    const rt::DecodedPicture decoded = cache.Get(path, QSize(16, 16));
    // Joined before any check: a failed check returns from the test, and destroying a thread that
    // was not joined ends the whole program.
    opener.join();
    QCOMPARE(firstByteOf(decoded), 'R');
    // One call, made on the worker: the request took the running decode's result instead of
    // decoding the file itself.
    QCOMPARE(decoder.calls.load(), 1);
    QCOMPARE(decoder.onWorker.load(), 1);
}

void TestPictures::requestTakesOverAQueuedPrefetch()
{
    const QString busy = folder_.filePath("busy"), queued = folder_.filePath("queued");
    QVERIFY(WriteAll(busy, "X"));
    QVERIFY(WriteAll(queued, "Q"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    decoder.held = busy;
    decoder.gate.acquire();
    cache.Prefetch(busy, QSize(16, 16));
    QVERIFY(decoder.started.tryAcquire(1, 5000));
    cache.Prefetch(queued, QSize(16, 16));
    // The worker is held in the first decode: the second is made here rather than waited for.
    QCOMPARE(firstByteOf(cache.Get(queued, QSize(16, 16))), 'Q');
    // Only after the request has been answered, which shows that it did not wait for the busy
    // worker.
    decoder.gate.release();
    cache.WaitForPrefetches();
    // Two decodes, one of them on the worker: the queued prefetch was withdrawn and not made a
    // second time.
    QCOMPARE(decoder.calls.load(), 2);
    QCOMPARE(decoder.onWorker.load(), 1);
}

void TestPictures::newerPrefetchReplacesAQueuedOne()
{
    const QString busy = folder_.filePath("busy"), older = folder_.filePath("older"), newer = folder_.filePath("newer");
    for (const QString& path : {busy, older, newer})
        QVERIFY(WriteAll(path, "N"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    decoder.held = busy;
    decoder.gate.acquire();
    cache.Prefetch(busy, QSize(16, 16));
    QVERIFY(decoder.started.tryAcquire(1, 5000));
    cache.Prefetch(older, QSize(16, 16));
    // `older` is still waiting behind the held decode, so this request takes its place.
    cache.Prefetch(newer, QSize(16, 16));
    decoder.gate.release();
    cache.WaitForPrefetches();
    // The worker made `busy` and `newer`. The two requests below confirm it: `newer` is kept,
    // while `older` needs a decode here.
    QCOMPARE(decoder.onWorker.load(), 2);
    cache.Get(newer, QSize(16, 16));
    QCOMPARE(decoder.calls.load(), 2);
    cache.Get(older, QSize(16, 16));
    QCOMPARE(decoder.calls.load(), 3);
}

void TestPictures::clearWaitsForTheRunningPrefetch()
{
    const QString path = folder_.filePath("cleared");
    QVERIFY(WriteAll(path, "C"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    decoder.held = path;
    decoder.gate.acquire();
    cache.Prefetch(path, QSize(16, 16));
    QVERIFY(decoder.started.tryAcquire(1, 5000));
    std::thread opener([&decoder] {
        QThread::msleep(50);
        decoder.gate.release();
    });
    // Has to wait for the running decode. If it returned at once, the worker could put its picture
    // into the cache that was just emptied.
    cache.Clear();
    opener.join();
    QCOMPARE(decoder.calls.load(), 1);
    // The decode did finish, as the count shows, but its picture is not kept after the clearing.
    QCOMPARE(cache.KeptBytes(), qsizetype(0));
}

// A running read-ahead that the new window leaves out stops, and says nothing of its file; one that
// the window keeps, or that a request waits for, runs on.
void TestPictures::readAheadOutsideTheNewWindowStops_data()
{
    // `kept` puts the running file into the new window as well, `awaited` has a request wait for
    // it, and `stops` is the outcome expected.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("awaited");
    QTest::addColumn<bool>("stops");
    QTest::newRow("left out") << false << false << true;
    QTest::newRow("kept by the window") << true << false << false;
    QTest::newRow("waited for") << false << true << false;
}

void TestPictures::readAheadOutsideTheNewWindowStops()
{
    QFETCH(bool, kept);
    QFETCH(bool, awaited);
    QFETCH(bool, stops);
    const QString running = folder_.filePath("ahead"), next = folder_.filePath("next");
    QVERIFY(WriteAll(running, "A"));
    QVERIFY(WriteAll(next, "B"));
    CountingDecoder decoder;
    rt::DecodeCache cache(1 << 20, std::ref(decoder));
    decoder.held = running;
    decoder.gate.acquire();
    cache.ReadAhead({{running, QSize(16, 16)}});
    QVERIFY(decoder.started.tryAcquire(1, 5000));
    // `next` is in the window in every row, so the window always changes.
    QList<rt::DecodeCache::Request> window {{next, QSize(16, 16)}};
    if (kept)
        window.prepend({running, QSize(16, 16)});
    rt::DecodedPicture waitedFor;
    // Moves the window from another thread, because in the awaited row this one is blocked in its
    // request. The pause lets that request begin first.
    std::thread mover([&] {
        QThread::msleep(50);
        cache.ReadAhead(window);
        // After the new window: the decoder asks whether it was cancelled as soon as it passes the
        // gate, so the decision must have been made by then.
        decoder.gate.release();
    });
    if (awaited)
        waitedFor = cache.Get(running, QSize(16, 16));
    // The thread uses the window, the cache and the decoder by reference, so it has to end before
    // they do.
    mover.join();
    cache.WaitForPrefetches();
    QCOMPARE(decoder.cancelled.load(), stops ? 1 : 0);
    if (awaited)
        QCOMPARE(firstByteOf(waitedFor), 'A');
    // A stopped decode is not taken for a file that cannot be decoded: it is decoded again.
    const int before = decoder.calls.load();
    QCOMPARE(firstByteOf(cache.Get(running, QSize(16, 16))), 'A');
    QCOMPARE(decoder.calls.load(), before + (stops ? 1 : 0));
}

// The decode that the view waits for: queued behind the only worker, busy, it starts at once on a
// thread more; running, it goes on when a new window leaves it out.
void TestPictures::wantedDecodeIsNeitherQueuedBehindNorStopped_data()
{
    QTest::addColumn<bool>("queued");
    QTest::newRow("queued behind a busy worker") << true;
    QTest::newRow("running") << false;
}

void TestPictures::wantedDecodeIsNeitherQueuedBehindNorStopped()
{
    QFETCH(bool, queued);
    const QString busy = folder_.filePath("busy"), wanted = folder_.filePath("wanted"), other = folder_.filePath("other");
    QVERIFY(WriteAll(busy, "B"));
    QVERIFY(WriteAll(wanted, "W"));
    QVERIFY(WriteAll(other, "O"));
    CountingDecoder decoder;
    // The last argument limits the cache to one worker, so a held decode blocks everything queued
    // behind it.
    rt::DecodeCache cache(1 << 20, std::ref(decoder), 1);
    const QSize bound(16, 16);
    // Either another file occupies the worker while `wanted` waits its turn, or `wanted` itself is
    // the decode that is held.
    decoder.held = queued ? busy : wanted;
    decoder.gate.acquire();
    if (queued)
        cache.ReadAhead({{busy, bound}, {wanted, bound}});
    else
        cache.ReadAhead({{wanted, bound}});
    QVERIFY(decoder.started.tryAcquire(1, 5000));

    rt::DecodedPicture served;
    // Look answers without waiting for the decode. Asking for the picture here is what marks it as
    // wanted before the window changes.
    QCOMPARE(cache.Look(wanted, bound, &served), rt::DecodeCache::Readiness::UnderWay);
    // The new window names neither `busy` nor `wanted`, so only the look above can keep `wanted`
    // going.
    cache.ReadAhead({{other, bound}});
    bool readyWhileHeld = false;
    if (queued) {
        // While the worker is still held.
        QElapsedTimer waited;
        waited.start();
        while (!readyWhileHeld && waited.elapsed() < 5000) {
            // The gate is still closed, so Ready can only come from a decode on another thread
            // than the held worker.
            readyWhileHeld = cache.Look(wanted, bound, &served) == rt::DecodeCache::Readiness::Ready;
            QThread::msleep(1);
        }
    }
    // Opened before the checks that follow, so that a failing one does not leave the worker stuck
    // at the gate while the cache is destroyed.
    decoder.gate.release();
    cache.WaitForPrefetches();
    QVERIFY(readyWhileHeld || !queued);
    QCOMPARE(cache.Look(wanted, bound, &served), rt::DecodeCache::Readiness::Ready);
    QCOMPARE(firstByteOf(served), int('W'));
    // Only the busy decode that the new window left out stopped; nothing was decoded here.
    QCOMPARE(decoder.cancelled.load(), queued ? 1 : 0);
    // Equal counts mean that no decode ran on the test's thread, so Look never decoded in place.
    QCOMPARE(decoder.onWorker.load(), decoder.calls.load());
}

// Through the picture service: a JPEG read ahead, cancelled while its decode waits for a block of
// the file, reads no further than a block or two more.
void TestPictures::cancelledJpegDecodeStopsPartWay()
{
    // Noise hardly compresses, which makes the file long enough to be stopped part-way.
    QImage noise(2400, 1800, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // Wraps around at 32 bits. The fixed seed gives the same picture in every run.
            seed = seed * 1664525 + 1013904223;
            // Takes the upper 24 bits for the three channels, as the low bits of such a generator
            // repeat after short cycles.
            row[x] = seed >> 8;
        }
    }
    const QString path = folder_.filePath("large.jpg");
    QVERIFY(noise.save(path, "JPG", 95));
    // Blocks of 256 KiB, rounded up: 3,000,000 bytes make 12.
    const qint64 blocks = (QFileInfo(path).size() + 256 * 1024 - 1) / (256 * 1024);
    // Guards the test itself: with few blocks, reading at most five would not prove that the
    // decode stopped early.
    QVERIFY2(blocks >= 8, qPrintable(QString::number(blocks)));
    // Shared with the reads, which may outlive a failed check.
    struct Reads
    {
        std::atomic<int> count{0};
        QSemaphore atTheGate, gate;
    };
    const auto reads = std::make_shared<Reads>();
    // Stands in for the file reads of the decoder. The third read reports itself and waits, and
    // all others go straight to the file.
    rt::SetPictureFileReaderForTesting([reads](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
        if (++reads->count == 3) {
            reads->atTheGate.release();
            reads->gate.acquire();
        }
        return ::pread(fd, buffer, size, offset);
    });
    // The order matters: a read still at the gate must be let go before the wait for prefetches,
    // which would otherwise not end. The spare permits do no harm.
    const auto unhook = qScopeGuard([reads] {
        reads->gate.release(100);
        rt::SetPictureFileReaderForTesting({});
        rt::PictureService::WaitForPrefetches();
    });
    rt::PictureService::Prefetch(path, QSize(300, 225));
    // The read-ahead starts once the event loop is idle.
    QTRY_VERIFY2(reads->atTheGate.available() > 0, qPrintable(QString::number(reads->count.load())));
    // Cancelled while the third read is at the gate, and released only afterwards, so the decode
    // finds itself cancelled when it goes on.
    rt::PictureService::CancelReadAhead();
    reads->gate.release();
    rt::PictureService::WaitForPrefetches();
    // Noted before the last decode of this test, which goes through the same hook and adds to the
    // count.
    const int readCount = reads->count.load();
    // Three reads up to the gate and at most two more, against the eight or more of the whole
    // file.
    QVERIFY2(readCount <= 5, qPrintable(QStringLiteral("%1 of %2 blocks read").arg(readCount).arg(blocks)));
    QCOMPARE(rt::PictureService::KeptBytesOf(path), qsizetype(0));
    // The stopped decode left no failure behind: the same request now gives the picture.
    QCOMPARE(rt::PictureService::Decode(path, QSize(300, 225)).size(), QSize(300, 225));
}

void TestPictures::stepDecodesItsPictureOnce()
{
    testsupport::MainWindowFixture fixture({"a.jpg", "b.jpg", "c.jpg"});
    Form1& form = *fixture.form;
    // Loading the form starts its own read-ahead. That has to end before the cache is emptied, or
    // it could add a picture afterwards.
    rt::PictureService::WaitForPrefetches();
    rt::PictureService::ClearCache();
    DecodeLog log;
    // Nothing decoded ahead: the step decodes its picture, and its selection finds that decode.
    form.Command1_Click(CommandBar::Next);
    QVERIFY(form.Image1->ShowsPicture());
    QCOMPARE(fixture.ShownName(), QStringLiteral("b.jpg"));
    // One decode serves both the step and the selection that it brings about.
    QCOMPARE(log.Total("b.jpg"), 1);
    rt::PictureService::WaitForPrefetches();
    // Having moved to b.jpg, the form reads the next entry ahead.
    QCOMPARE(log.OnWorker("c.jpg"), 1);
}

void TestPictures::stepToAPrefetchedPictureDecodesNothing()
{
    // Created before the form, so that the decodes of the load are counted too.
    DecodeLog log;
    // The load shows the first entry and has the second decoded ahead.
    testsupport::MainWindowFixture fixture({"a.jpg", "b.jpg", "c.jpg"});
    Form1& form = *fixture.form;
    rt::PictureService::WaitForPrefetches();
    QCOMPARE(log.OnWorker("b.jpg"), 1);
    form.Command1_Click(CommandBar::Next);
    QCOMPARE(fixture.CurrentPictureName(), QStringLiteral("b.jpg"));
    // Still the worker's decode from the load: the step added none.
    QCOMPARE(log.Total("b.jpg"), 1);
    // Previous finds the first picture still kept from the load.
    QCOMPARE(log.Total("a.jpg"), 1);
    form.Command1_Click(CommandBar::Previous);
    QCOMPARE(fixture.CurrentPictureName(), QStringLiteral("a.jpg"));
    QCOMPARE(log.Total("a.jpg"), 1);
}

void TestPictures::slideshowTickShowsAPrefetchedPicture()
{
    testsupport::MainWindowFixture fixture({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    Form1& form = *fixture.form;
    DecodeLog log;
    form.Command1_Click(CommandBar::Play);
    for (const char* name : {"b.jpg", "c.jpg", "d.jpg"}) {
        // Each tick finds its read-ahead finished, so the result does not depend on the speed of
        // the worker.
        rt::PictureService::WaitForPrefetches();
        // The tick is called directly, without waiting for the timer's interval.
        form.Timer2_Timer();
        QCOMPARE(fixture.CurrentPictureName(), QString::fromLatin1(name));
        // A decode on this thread would hold up the window at the change of picture.
        QCOMPARE(log.OnUiThread(QString::fromLatin1(name)), 0);
        QVERIFY(form.Image1->ShowsPicture());
    }
}

void TestPictures::readAheadFollowsTheDirectionOfTravel()
{
    QStringList names;
    for (int i = 1; i <= 20; ++i)
        names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    DecodeLog log;
    testsupport::MainWindowFixture fixture(names);
    Form1& form = *fixture.form;
    rt::PictureService::WaitForPrefetches();
    // The load shows the first entry and decodes the eight after it ahead, on workers.
    for (int i = 2; i <= 9; ++i)
        QCOMPARE(log.OnWorker(names.at(i - 1)), 1);
    // The tenth entry lies just past the eight read ahead, which shows where the window ends.
    QCOMPARE(log.Total("p10.jpg"), 0);

    // Steps find their pictures ready, both decodes of each.
    for (const char* name : {"p02.jpg", "p03.jpg", "p04.jpg"}) {
        form.Command1_Click(CommandBar::Next);
        QCOMPARE(fixture.CurrentPictureName(), QString::fromLatin1(name));
        // p02 to p04 all lie within p02 to p09, which the load decoded.
        QCOMPARE(log.OnUiThread(QString::fromLatin1(name)), 0);
    }

    // From the last entry, stepping back reads ahead backwards: the entry behind was decoded, and
    // then the window before it.
    form.File1->SetListIndex(19);
    rt::PictureService::WaitForPrefetches();
    // List index 19 is the last entry, p20. Its neighbour p19 has been decoded ahead.
    QCOMPARE(log.OnWorker("p19.jpg"), 1);
    form.Command1_Click(CommandBar::Previous);
    // CurrentIndex counts from one, unlike the list index: 19 here is p19.
    QCOMPARE(form.CurrentIndex, 19);
    QCOMPARE(log.OnUiThread("p19.jpg"), 0);
    rt::PictureService::WaitForPrefetches();
    // From p19 the eight entries before it are p18 down to p11.
    for (int i = 11; i <= 18; ++i)
        QCOMPARE(log.OnWorker(names.at(i - 1)), 1);
    // p10 is one past the window in this direction, as it was in the other.
    QCOMPARE(log.Total("p10.jpg"), 0);
}

void TestPictures::zoomInFindsItsDecodeReady()
{
    // A BMP reader cannot reduce while decoding: each frame size is a decode of its own.
    testsupport::MainWindowFixture fixture({"a.bmp", "b.bmp"});
    Form1& form = *fixture.form;
    const QString path = fixture.folder.SamplePath() + QStringLiteral("/b.bmp");
    // Replaces the fixture's file with one larger than the frame, so that the frame's size decides
    // the size of the decode. What the load read ahead of the old file no longer counts.
    QVERIFY(quadrants(QSize(1200, 900)).save(path));
    form.Command1_Click(CommandBar::ZoomOut);
    DecodeLog log;
    form.Command1_Click(CommandBar::Next);
    QVERIFY(form.Image1->ShowsPicture());
    QCOMPARE(fixture.CurrentPictureName(), QStringLiteral("b.bmp"));
    // At the zoomed-out size nothing was ready for the new file, so the step decodes it here.
    QCOMPARE(log.OnUiThread("b.bmp"), 1);
    rt::PictureService::WaitForPrefetches();
    // A second decode, made ahead for the larger frame that zooming in will need.
    QCOMPARE(log.OnWorker("b.bmp"), 1);
    form.Command1_Click(CommandBar::ZoomIn);
    QCOMPARE(form.Image1->ShownImage().size(), form.Image1->DecodeBound());
    // Still the one from the step: the larger frame was filled from the worker's decode.
    QCOMPARE(log.OnUiThread("b.bmp"), 1);
}

// A file that cannot be decoded is tried once for the view, and not again at the size kept for a
// zoom, nor when it is shown again as it was; once it has changed it is tried afresh.
void TestPictures::undecodableFileIsTriedOncePerShowing()
{
    testsupport::MainWindowFixture fixture({"a.jpg", "b.jpg"});
    Form1& form = *fixture.form;
    const QString damaged = fixture.folder.SamplePath() + QStringLiteral("/b.jpg");
    // Lets the load's read-ahead of b.jpg finish before the file is overwritten under it.
    rt::PictureService::WaitForPrefetches();
    QVERIFY(WriteAll(damaged, "no picture here"));
    DecodeLog log;
    form.File1->SetListIndex(1);
    QCOMPARE(fixture.ShownName(), QStringLiteral("b.jpg"));
    QVERIFY(!form.Image1->ShowsPicture());
    rt::PictureService::WaitForPrefetches();
    // One attempt in all, with the read-ahead included once it has finished.
    QCOMPARE(log.Total("b.jpg"), 1);

    form.File1->SetListIndex(0);
    form.File1->SetListIndex(1);
    QVERIFY(!form.Image1->ShowsPicture());
    rt::PictureService::WaitForPrefetches();
    // Leaving the entry and coming back to an unchanged file adds no attempt.
    QCOMPARE(log.Total("b.jpg"), 1);

    form.File1->SetListIndex(0);
    // The new text is longer, 21 bytes against 15, so the size alone shows that the file has
    // changed.
    QVERIFY(WriteAll(damaged, "still no picture here"));
    form.File1->SetListIndex(1);
    QVERIFY(!form.Image1->ShowsPicture());
    rt::PictureService::WaitForPrefetches();
    // The change earns exactly one new attempt, which fails like the first.
    QCOMPARE(log.Total("b.jpg"), 2);
}

// Supplies the main function with the application object and runs the slots. The moc output is
// included below because a class with Q_OBJECT is declared in a source file rather than a header.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
