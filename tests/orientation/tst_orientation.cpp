#include "tests/preview/PdfContent.h"
#include "tests/support/TestSupport.h"

#include "app/Forms.h"
#include "app/picture/PictureService.h"
#include "app/runtime/controls/Image.h"
#include "main_window/Form1.h"
#include "tests/support/TestHooks.h"
#include "windows/Form6.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <limits>
#include <vector>

using testsupport::AppFolder;
using testsupport::MsgBoxRecorder;

namespace {

const QString CameraPictures = QStringLiteral(TAVREL_GDK_PIXBUF_TESTS "/");

// The four marks of a stored picture's quadrants, from its top left: red, green, blue, yellow.
enum Mark { Red, Green, Blue, Yellow };
const QRgb MarkColours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};

// Where the marks land once a picture stored with orientation 6 is turned a quarter clockwise: the
// stored bottom left comes to the top left, the stored top left to the top right.
const QList<int> TurnedQuarterClockwise = {Blue, Red, Yellow, Green};

QImage Quadrants(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(MarkColours[Red]));
    painter.fillRect(w, 0, size.width() - w, h, QColor(MarkColours[Green]));
    painter.fillRect(0, h, w, size.height() - h, QColor(MarkColours[Blue]));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(MarkColours[Yellow]));
    return image;
}

// The mark nearest to `colour`, which JPEG coding, scaling and a CMYK profile have moved.
int NearestMark(QRgb colour)
{
    int nearest = 0;
    int best = std::numeric_limits<int>::max();
    for (int mark = 0; mark < 4; ++mark) {
        const QRgb m = MarkColours[mark];
        const int dr = qRed(colour) - qRed(m), dg = qGreen(colour) - qGreen(m), db = qBlue(colour) - qBlue(m);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            nearest = mark;
        }
    }
    return nearest;
}

// The marks at the centres of the shown picture's quadrants, from its top left.
QList<int> MarksOf(const QImage& shown)
{
    const int w = shown.width(), h = shown.height();
    return {NearestMark(shown.pixel(w / 4, h / 4)), NearestMark(shown.pixel(3 * w / 4, h / 4)),
            NearestMark(shown.pixel(w / 4, 3 * h / 4)), NearestMark(shown.pixel(3 * w / 4, 3 * h / 4))};
}

QByteArray RgbJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

// A CMYK JPEG with libjpeg's Adobe marker, whose samples are stored inverted as Adobe's are: each
// pixel's inks are the naive ones of its colour, with no black.
QByteArray CmykJpeg(const QImage& image)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            row[size_t(x) * 4] = JSAMPLE(qRed(pixels[x]));
            row[size_t(x) * 4 + 1] = JSAMPLE(qGreen(pixels[x]));
            row[size_t(x) * 4 + 2] = JSAMPLE(qBlue(pixels[x]));
            row[size_t(x) * 4 + 3] = 255;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// How an EXIF block keeps orientation 6: as the Panasonic of gdk-pixbuf's test photo keeps it, a
// SLONG in the first IFD and a SHORT in the thumbnail's; as a SHORT, which Qt's reader reads too, so
// that a picture turned twice would show; and only in the thumbnail's IFD, as a LONG.
enum class Keeping { AsTheCamera, Short, ThumbnailOnly };

// One IFD of little-endian entries of one value each (tag, type, value) and its link.
QByteArray Ifd(const QList<std::array<quint32, 3>>& entries, quint32 link)
{
    QByteArray ifd(2 + 12 * entries.size() + 4, '\0');
    char* at = ifd.data();
    qToLittleEndian<quint16>(quint16(entries.size()), at);
    for (int i = 0; i < entries.size(); ++i) {
        char* entry = at + 2 + 12 * i;
        qToLittleEndian<quint16>(quint16(entries[i][0]), entry);
        qToLittleEndian<quint16>(quint16(entries[i][1]), entry + 2);
        qToLittleEndian<quint32>(1, entry + 4);
        qToLittleEndian<quint32>(entries[i][2], entry + 8);
    }
    qToLittleEndian<quint32>(link, at + 2 + 12 * entries.size());
    return ifd;
}

QByteArray TurnedQuarter(Keeping keeping)
{
    constexpr quint32 Orientation = 0x0112, Width = 0x0100, Short = 3, Long = 4, SLong = 9;
    const QByteArray header("II\x2A\x00\x08\x00\x00\x00", 8);
    // Each IFD here has one entry: 18 bytes, so the second starts at 26.
    switch (keeping) {
    case Keeping::AsTheCamera:
        return header + Ifd({{Orientation, SLong, 6}}, 26) + Ifd({{Orientation, Short, 6}}, 0);
    case Keeping::Short:
        return header + Ifd({{Orientation, Short, 6}}, 0);
    case Keeping::ThumbnailOnly:
        return header + Ifd({{Width, Long, 640}}, 26) + Ifd({{Orientation, Long, 6}}, 0);
    }
    return {};
}

// `jpeg` with an APP1 segment holding `tiff` as its EXIF data, right after its start of image.
QByteArray WithExif(const QByteArray& jpeg, const QByteArray& tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return jpeg.left(2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + payload + jpeg.mid(2);
}

enum class Inks { Rgb, Cmyk };

QByteArray TurnedQuadrants(const QSize& stored, Inks inks, Keeping keeping)
{
    const QImage image = Quadrants(stored);
    return WithExif(inks == Inks::Rgb ? RgbJpeg(image) : CmykJpeg(image), TurnedQuarter(keeping));
}

// How far apart two pictures of the same size are: the mean over their pixels of the largest
// difference of red, green or blue.
double MeanDifference(const QImage& a, const QImage& b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))));
        }
    }
    return double(sum) / (qint64(a.width()) * a.height());
}

QStringList JobsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(Inks)
Q_DECLARE_METATYPE(Keeping)

class OrientationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cameraPhotoIsDecodedTurned_data();
    void cameraPhotoIsDecodedTurned();
    void cameraPhotoIsShownTurned();
    void mainWindowShowsThePictureTurned_data();
    void mainWindowShowsThePictureTurned();
    void previewAndPrintedPageShowThePictureTurned_data();
    void previewAndPrintedPageShowThePictureTurned();
    void reducedDecodeOfATurnedPictureKeepsItsDetail();

private:
    QTemporaryDir jobs_;
};

void OrientationTest::init()
{
    QVERIFY(jobs_.isValid());
    rt::SetPrintFolderForTesting(jobs_.path());
    rt::PictureService::ClearCache();
}

void OrientationTest::cleanup()
{
    testsupport::DiscardAllWindows();
    rt::SetPrintFolderForTesting(QString());
    for (const QString& job : JobsIn(jobs_.path()))
        QFile::remove(QDir(jobs_.path()).filePath(job));
}

void OrientationTest::cameraPhotoIsDecodedTurned_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("bound");
    for (const char* file : {"bug725582-testrotate.jpg", "bug143608-comment.jpg"}) {
        QTest::addRow("%s, full size", file) << QString::fromLatin1(file) << QSize();
        // Stored 640 x 428: the bound across is 150 x 100, which an eighth (80 x 54) does not cover.
        QTest::addRow("%s, reduced", file) << QString::fromLatin1(file) << QSize(100, 150);
    }
}

// gdk-pixbuf's reference is the photo turned upright as it decodes it.
void OrientationTest::cameraPhotoIsDecodedTurned()
{
    QFETCH(QString, file);
    QFETCH(QSize, bound);
    if (!QFileInfo::exists(CameraPictures + file))
        QSKIP("gdk-pixbuf's test pictures (gdk-pixbuf-tests) are not installed");
    QImage reference(CameraPictures + QStringLiteral("bug725582-testrotate.png"));
    QVERIFY(!reference.isNull());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    QSize fullSize;
    const QImage shown = rt::PictureService::Decode(CameraPictures + file, bound, &fullSize);
    QCOMPARE(fullSize, QSize(428, 640));
    QCOMPARE(reference.size(), fullSize);
    QCOMPARE(shown.size(), bound.isValid() ? bound : fullSize);
    // Whole, it is the same libjpeg's decode, pixel for pixel; reduced, libjpeg's DCT scaling and a
    // smooth one differ a little.
    if (!bound.isValid()) {
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), reference);
        return;
    }
    const QImage expected = reference.scaled(bound, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = MeanDifference(shown.convertToFormat(QImage::Format_RGB32), expected);
    QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
}

// The photo in the main window's view: upright, and so close to gdk-pixbuf's upright reference
// brought to the view's size.
void OrientationTest::cameraPhotoIsShownTurned()
{
    const QString photo = CameraPictures + QStringLiteral("bug725582-testrotate.jpg");
    if (!QFileInfo::exists(photo))
        QSKIP("gdk-pixbuf's test pictures (gdk-pixbuf-tests) are not installed");
    AppFolder app(QStringList{});
    QVERIFY(QFile::copy(photo, app.SamplePath() + QStringLiteral("/photo.jpg")));
    Form1& form = Forms::Form1().Load();
    const QImage shown = form.Image1->ShownImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(428, 640).boundedTo(form.Image1->DecodeBound()));
    const QImage reference = QImage(CameraPictures + QStringLiteral("bug725582-testrotate.png"))
                                 .convertToFormat(QImage::Format_RGB32)
                                 .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage unturned = reference.transformed(QTransform().rotate(-90))
                                .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double turned = MeanDifference(shown, reference), notTurned = MeanDifference(shown, unturned);
    QVERIFY2(turned < 4, qPrintable(QStringLiteral("%1 against the upright reference").arg(turned)));
    QVERIFY2(notTurned > turned + 20, qPrintable(QStringLiteral("%1 against it unturned").arg(notTurned)));
}

void OrientationTest::mainWindowShowsThePictureTurned_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<Inks>("inks");
    QTest::addColumn<Keeping>("keeping");
    const struct
    {
        const char* name;
        Keeping keeping;
    } keepings[] = {{"as the camera keeps it", Keeping::AsTheCamera},
                    {"as a SHORT, which Qt reads too", Keeping::Short},
                    {"as a LONG in the thumbnail's IFD", Keeping::ThumbnailOnly}};
    for (const auto& keeping : keepings) {
        // The view is 430 x 347 pixels: 60 x 40 is decoded whole, 1600 x 1200 reduced.
        QTest::addRow("RGB, whole, %s", keeping.name) << QSize(60, 40) << Inks::Rgb << keeping.keeping;
        QTest::addRow("RGB, reduced, %s", keeping.name) << QSize(1600, 1200) << Inks::Rgb << keeping.keeping;
        QTest::addRow("CMYK, whole, %s", keeping.name) << QSize(60, 40) << Inks::Cmyk << keeping.keeping;
        QTest::addRow("CMYK, reduced, %s", keeping.name) << QSize(1600, 1200) << Inks::Cmyk << keeping.keeping;
    }
}

void OrientationTest::mainWindowShowsThePictureTurned()
{
    QFETCH(QSize, stored);
    QFETCH(Inks, inks);
    QFETCH(Keeping, keeping);
    AppFolder app(QStringList{});
    QVERIFY(testsupport::WriteAll(app.SamplePath() + QStringLiteral("/turned.jpg"), TurnedQuadrants(stored, inks, keeping)));
    Form1& form = Forms::Form1().Load();
    QCOMPARE(QFileInfo(form.Image1->CurrentPicture().SourcePath()).fileName(), QStringLiteral("turned.jpg"));
    // Decoded at the view's size, or whole when it is smaller: turned either way.
    const QImage shown = form.Image1->ShownImage();
    QCOMPARE(shown.size(), stored.transposed().boundedTo(form.Image1->DecodeBound()));
    QCOMPARE(MarksOf(shown), TurnedQuarterClockwise);
    // And so it is drawn.
    QCOMPARE(MarksOf(form.Image1->grab().toImage()), TurnedQuarterClockwise);
}

void OrientationTest::previewAndPrintedPageShowThePictureTurned_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<Inks>("inks");
    QTest::newRow("RGB, whole") << QSize(60, 40) << Inks::Rgb;
    QTest::newRow("RGB, reduced") << QSize(1600, 1200) << Inks::Rgb;
    QTest::newRow("CMYK, whole") << QSize(60, 40) << Inks::Cmyk;
    QTest::newRow("CMYK, reduced") << QSize(1600, 1200) << Inks::Cmyk;
}

void OrientationTest::previewAndPrintedPageShowThePictureTurned()
{
    QFETCH(QSize, stored);
    QFETCH(Inks, inks);
    AppFolder app(QStringList{});
    Module1::CurrentPicturePath = app.SamplePath() + QStringLiteral("/turned.jpg");
    QVERIFY(testsupport::WriteAll(Module1::CurrentPicturePath, TurnedQuadrants(stored, inks, Keeping::AsTheCamera)));
    Form6& window = Forms::Form6().Load();
    QCOMPARE(MarksOf(window.Image1->ShownImage()), TurnedQuarterClockwise);

    MsgBoxRecorder boxes;
    boxes.answers = {rt::vbYes};
    window.Command1[0]->click();
    const QStringList jobs = JobsIn(jobs_.path());
    QCOMPARE(jobs.size(), 1);
    QFile job(QDir(jobs_.path()).filePath(jobs.first()));
    QVERIFY(job.open(QIODevice::ReadOnly));
    // The page holds the picture at its own resolution, turned.
    int found = 0;
    for (const QImage& image : testsupport::PdfInspect(job.readAll()).Images()) {
        if (image.size() != stored.transposed())
            continue;
        ++found;
        QCOMPARE(MarksOf(image.convertToFormat(QImage::Format_RGB32)), TurnedQuarterClockwise);
    }
    QCOMPARE(found, 1);
}

// A turned picture is decoded as stored, so the reduction must cover the bound across. Stored
// 1600 x 400 with rows in stripes two pixels high, it is shown 400 x 1600 with columns in stripes
// two pixels wide; reduced to a bound 200 wide, each column of the view comes from two rows and the
// stripes stay sharp. A reduction that covered the bound in the stored directions would decode 100
// rows, each a grey of four, and the view would show no stripes.
void OrientationTest::reducedDecodeOfATurnedPictureKeepsItsDetail()
{
    QImage stripes(1600, 400, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        const QRgb colour = y % 4 < 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        std::fill_n(reinterpret_cast<QRgb*>(stripes.scanLine(y)), stripes.width(), colour);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stripes.jpg"));
    QVERIFY(testsupport::WriteAll(path, WithExif(RgbJpeg(stripes), TurnedQuarter(Keeping::AsTheCamera))));
    QSize fullSize;
    const QImage shown = rt::PictureService::Decode(path, QSize(200, 100), &fullSize);
    QCOMPARE(fullSize, QSize(400, 1600));
    QCOMPARE(shown.size(), QSize(200, 100));
    int weakest = 255;
    for (int x = 0; x + 1 < shown.width(); ++x)
        weakest = qMin(weakest, qAbs(qGray(shown.pixel(x, 50)) - qGray(shown.pixel(x + 1, 50))));
    QVERIFY2(weakest > 150, qPrintable(QStringLiteral("neighbouring columns %1 apart").arg(weakest)));
}

QTEST_MAIN(OrientationTest)
#include "tst_orientation.moc"
