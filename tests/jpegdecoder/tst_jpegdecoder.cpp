/*
 * Holds the viewer's JPEG decoding to what Qt's own reader shows, pixel for pixel. Test pictures
 * are generated and encoded in memory, given EXIF orientations byte by byte where needed, and read
 * by both sides with the same bounds. The comparison is made at three levels: ReadInColour on a
 * prepared reader, PictureService::Decode on a file, and DecodeJpeg on a buffer. The last tests
 * cover input that is cut short, too large for a memory limit or no JPEG.
 */
#include "app/picture/decode/JpegDecoder.h"
#include "app/picture/decode/JpegHeader.h"
#include "app/picture/decode/ReaderSetup.h"
#include "app/picture/decode/ReadInColour.h"
#include "app/picture/PictureService.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

namespace {

// A picture with smooth runs, hard edges and noise, at a size no DCT step divides.
QImage Pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed makes the same picture on every run, so a failure can be repeated. The
    // multiplication is meant to wrap at 32 bits.
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            // The top four bits, giving a grain of 0 to 15.
            const int grain = int(noise >> 28);
            // Red may pass 255 near the right edge and wraps there: 254 + 15 = 269 becomes 13, a
            // hard edge. Green changes by 0x40 between stripes 16 pixels wide, and blue stays at
            // or below 96 * 2 + 15 = 207.
            row[x] = qRgb((x * 255 / width + grain) & 0xFF, (y * 255 / height) ^ (x & 16 ? 0x40 : 0), (x + y) % 97 * 2 + grain);
        }
    }
    QPainter painter(&image);
    painter.fillRect(width / 3, height / 4, width / 5, height / 2, Qt::white);
    return image;
}

enum class Kind { Baseline, Progressive, Optimized, Grey };

// Grey is converted to an 8-bit grey image first, so that the writer makes a file with a single
// component and not a colour one with grey content.
QByteArray Encoded(const QImage& image, Kind kind, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(kind == Kind::Progressive);
    writer.setOptimizedWrite(kind == Kind::Optimized);
    writer.write(kind == Kind::Grey ? image.convertToFormat(QImage::Format_Grayscale8) : image);
    return bytes;
}

// The two TIFF field types for the orientation, a 16-bit and a signed 32-bit number; they are
// numbers 3 and 9 in the bytes below.
enum class Stored { Short, SLong };

// An EXIF APP1 segment with the one orientation tag, put after the start marker: a SHORT, as Qt's
// reader reads it, or a SLONG, as some cameras write it and Qt's reader misses it.
QByteArray WithOrientation(const QByteArray& jpeg, int orientation, Stored stored = Stored::Short)
{
    // Type, count 1 and a value field of four bytes, big-endian. A SHORT sits at the front of the
    // field, so orientation 6 is 00 06 00 00, while a SLONG fills it as 00 00 00 06. The explicit
    // lengths keep the zero bytes, at which a plain string would end.
    const QByteArray value = stored == Stored::Short ? QByteArray("\0\x03\0\0\0\x01\0", 7) + char(orientation) + QByteArray(2, '\0')
                                                     : QByteArray("\0\x09\0\0\0\x01\0\0\0", 9) + char(orientation);
    // The Exif mark, a big-endian TIFF header whose first directory is at offset 8, one entry with
    // tag 0x0112, and four zero bytes for "no further directory".
    const QByteArray exif = QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12", 18) + value + QByteArray(4, '\0');
    // A JPEG segment's length counts its own two bytes but not the marker: 18 + 10 + 4 bytes of
    // data give 34, written as 00 22.
    const int length = int(exif.size()) + 2;
    return jpeg.left(2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + exif + jpeg.mid(2);
}

// Gives an empty array when the file is absent, which the caller takes as a reason to leave its
// rows out.
QByteArray PeerFile(const char* relative)
{
    QFile file(QStringLiteral(TAVREL_TESTDATA "/") + QLatin1String(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class By { Qt, Viewer };

// What Qt's own reader, or the viewer's read in colour, shows of the bytes, with the reader set up
// as the viewer sets one up for `bound`.
QImage Read(By by, const QByteArray& bytes, const QSize& bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The header is read from the same buffer that the reader takes next, so this works only as
    // long as ReadJpegHeader leaves the buffer usable for a read from the start.
    const rt::JpegHeader jpeg = rt::ReadJpegHeader(&buffer);
    QImageReader reader(&buffer);
    rt::PrepareReader(reader, bound, jpeg);
    return by == By::Qt ? reader.read() : rt::ReadInColour(reader, jpeg, QByteArray());
}


// Reads rows as 32-bit pixels, so it may be called for such formats alone. It is needed because
// comparing two RGB32 images ignores the top byte, and a wrong value there would go unseen.
bool EveryPixelOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0xFF)
                return false;
        }
    }
    return true;
}

} // namespace

// The tests with `_data` slots run once per row. Each row carries the encoded bytes, or the
// orientation to encode with, so no test depends on another having run.
class JpegDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatQtsReaderShows_data();
    void showsWhatQtsReaderShows();
    void serviceShowsWhatQtsReaderShows_data();
    void serviceShowsWhatQtsReaderShows();
    void orientationQtMissesIsShownAsOneItReads_data();
    void orientationQtMissesIsShownAsOneItReads();
    void fileThatEndsEarlyIsFinishedInGrey();
    void refusedAboveTheLimit();
    void refusedWhenNotAJpeg();
};

void JpegDecoderTest::showsWhatQtsReaderShows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("bound");
    const QImage pattern = Pattern(1283, 962);
    const QByteArray baseline = Encoded(pattern, Kind::Baseline);
    const struct
    {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"baseline", baseline},
        {"progressive", Encoded(pattern, Kind::Progressive)},
        {"optimized Huffman tables", Encoded(pattern, Kind::Optimized, 75)},
        {"grey", Encoded(pattern, Kind::Grey)},
        {"turned by EXIF", WithOrientation(baseline, 6)},
        {"mirrored by EXIF", WithOrientation(baseline, 2)},
    };
    // For the 1283 x 962 pattern an eighth is 160.4 x 120.3, hence 160 for the first reduced
    // bound. The last bound keeps the full width while the height alone would allow an eighth.
    // With six files this makes 24 rows.
    const struct
    {
        const char* name;
        QSize bound;
    } bounds[] = {
        {"full size", QSize()},
        {"an eighth, rounded down", QSize(160, 160)},
        {"between steps, then scaled", QSize(700, 500)},
        {"squeezed in one direction", QSize(1283, 120)},
    };
    for (const auto& file : files) {
        for (const auto& bound : bounds)
            QTest::addRow("%s, %s", file.name, bound.name) << file.bytes << bound.bound;
    }
    // Peers' files, where present: libjpeg's own test pictures, one of them arithmetic-coded.
    for (const char* peer : {"libjpeg-turbo/testimages/testorig.jpg", "libjpeg-turbo/testimages/testimgari.jpg",
                             "libjpeg-turbo/testimages/testimgint.jpg"}) {
        const QByteArray bytes = PeerFile(peer);
        if (bytes.isEmpty())
            continue;
        QTest::addRow("%s, full size", peer) << bytes << QSize();
        QTest::addRow("%s, scaled", peer) << bytes << QSize(61, 45);
    }
}

void JpegDecoderTest::showsWhatQtsReaderShows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, bound);
    QImage expected = Read(By::Qt, bytes, bound);
    // Two null images are equal, so a file Qt cannot read would otherwise pass if the viewer
    // failed on it too.
    QVERIFY(!expected.isNull());
    // The viewer's pictures carry no colour space, so the one Qt's reader may attach is dropped
    // and the pixels alone are compared.
    expected.setColorSpace(QColorSpace());
    // The EXIF rows are turned indeed.
    if (QByteArray(QTest::currentDataTag()) == "turned by EXIF, full size")
        QCOMPARE(expected.size(), QSize(962, 1283));
    const QImage shown = Read(By::Viewer, bytes, bound);
    // Format and size are compared before the pixels, so that a failure says which of them
    // differs.
    QCOMPARE(shown.format(), expected.format());
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);
    if (shown.format() == QImage::Format_RGB32)
        QVERIFY(EveryPixelOpaque(shown));
}

// The picture service decodes a JPEG without EXIF data without Qt's reader, and one with it through
// the reader; both as the reader shows them.
void JpegDecoderTest::serviceShowsWhatQtsReaderShows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("bound");
    const QImage pattern = Pattern(1283, 962);
    const QByteArray baseline = Encoded(pattern, Kind::Baseline);
    // Bounds are rounded down from 1283 x 962: a quarter, 320.75 x 240.5, is 320 x 240 and a half
    // 641 x 481. For orientation 6 they are given as the turned picture is seen, 120 x 160.
    QTest::newRow("whole") << baseline << QSize();
    QTest::newRow("an eighth") << baseline << QSize(160, 120);
    QTest::newRow("progressive, a quarter") << Encoded(pattern, Kind::Progressive) << QSize(320, 240);
    QTest::newRow("grey, a half") << Encoded(pattern, Kind::Grey) << QSize(641, 481);
    QTest::newRow("turned by EXIF, an eighth") << WithOrientation(baseline, 6) << QSize(120, 160);
    QTest::newRow("mirrored by EXIF, whole") << WithOrientation(baseline, 2) << QSize();
}

void JpegDecoderTest::serviceShowsWhatQtsReaderShows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, bound);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing writes out what QFile still buffers, and the service then opens the file by its
    // path.
    file.close();
    QImage expected = Read(By::Qt, bytes, bound);
    expected.setColorSpace(QColorSpace());
    QSize fullSize;
    const QImage shown = rt::PictureService::Decode(path, bound, &fullSize);
    // The service hands out pictures in the screen's format.
    QCOMPARE(shown, expected.convertToFormat(shown.format()));
    // The whole picture is read separately because `expected` may be reduced, while the service
    // has to report the full size, turned as shown.
    const QImage whole = Read(By::Qt, bytes, QSize());
    QCOMPARE(fullSize, whole.size());
}

void JpegDecoderTest::orientationQtMissesIsShownAsOneItReads_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("bound");
    // Orientations 6, 7 and 8 swap the sides, so the whole picture is 962 x 1283 and the bounds
    // are upright. Orientation 3 keeps the sides as stored.
    QTest::newRow("turned, full size") << 6 << QSize();
    QTest::newRow("turned, an eighth") << 6 << QSize(120, 160);
    QTest::newRow("turned, squeezed across") << 8 << QSize(962, 90);
    QTest::newRow("mirrored and turned, between steps") << 7 << QSize(500, 700);
    QTest::newRow("upside down, a quarter") << 3 << QSize(320, 240);
}

// The reader set up as the viewer sets one up, and the viewer's read in colour, turn a JPEG whose
// orientation is a SLONG as Qt's reader turns it when it is a SHORT.
void JpegDecoderTest::orientationQtMissesIsShownAsOneItReads()
{
    QFETCH(int, orientation);
    QFETCH(QSize, bound);
    const QByteArray baseline = Encoded(Pattern(1283, 962), Kind::Baseline);
    // Both sides start from the same encoded bytes and differ only in the field type of the tag,
    // so a mismatch points to how the orientation was read or applied.
    QImage expected = Read(By::Qt, WithOrientation(baseline, orientation, Stored::Short), bound);
    expected.setColorSpace(QColorSpace());
    const QImage shown = Read(By::Viewer, WithOrientation(baseline, orientation, Stored::SLong), bound);
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);
}

void JpegDecoderTest::fileThatEndsEarlyIsFinishedInGrey()
{
    const QByteArray whole = Encoded(Pattern(400, 300), Kind::Baseline);
    // Keeps the first 60 percent of the bytes: the headers and the upper rows survive, and the end
    // of the scan is missing.
    const QByteArray cut = whole.left(whole.size() * 6 / 10);
    QBuffer buffer;
    buffer.setData(cut);
    buffer.open(QIODevice::ReadOnly);
    const rt::JpegPixels pixels = rt::DecodeJpeg(&buffer, QSize(), std::numeric_limits<qsizetype>::max());
    QCOMPARE(pixels.image.size(), QSize(400, 300));
    // The lowest row lies in the missing part and must be mid-grey, while row 5 must hold real
    // picture content. The comparison with Qt's reader then covers the border between them.
    QCOMPARE(pixels.image.pixel(200, 299), qRgb(128, 128, 128));
    QVERIFY(pixels.image.pixel(200, 5) != qRgb(128, 128, 128));
    QImage expected = Read(By::Qt, cut, QSize());
    expected.setColorSpace(QColorSpace());
    QCOMPARE(pixels.image, expected);
}

void JpegDecoderTest::refusedAboveTheLimit()
{
    // The rows of 400 x 300 need 480000 bytes at four bytes a pixel, a quarter (100 x 75) needs
    // 30000 and an eighth (50 x 38) 7600.
    const QByteArray bytes = Encoded(Pattern(400, 300), Kind::Baseline);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // An eighth, 50 x 38 pixels of four bytes (libjpeg rounds up), fits in 8000 bytes; a quarter
    // and the full picture do not.
    QVERIFY(rt::DecodeJpeg(&buffer, QSize(), 8000).image.isNull());
    // Decoding moves the buffer's position, so it goes back to the start before each new attempt.
    buffer.seek(0);
    // An eighth of 300 is 37.5, so a bound of 38 rows counts as more than an eighth offers and
    // calls for a larger step, which passes the limit. With 37 rows the eighth is enough.
    QVERIFY(rt::DecodeJpeg(&buffer, QSize(50, 38), 8000).image.isNull());
    buffer.seek(0);
    // The result is 50 x 38 and not the bound of 50 x 37: DecodeJpeg stops at the DCT step and
    // does no final scaling.
    QCOMPARE(rt::DecodeJpeg(&buffer, QSize(50, 37), 8000).image.size(), QSize(50, 38));
}

void JpegDecoderTest::refusedWhenNotAJpeg()
{
    QByteArray png;
    QBuffer writing(&png);
    writing.open(QIODevice::WriteOnly);
    Pattern(40, 30).save(&writing, "PNG");
    // A valid file of another format, a JPEG that ends right after its first two markers, and no
    // bytes at all. Each must give a null image, even though no memory limit stands in the way.
    for (const QByteArray& bytes : {png, QByteArray("\xFF\xD8\xFF\xE0"), QByteArray()}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(rt::DecodeJpeg(&buffer, QSize(), std::numeric_limits<qsizetype>::max()).image.isNull());
    }
}

QTEST_MAIN(JpegDecoderTest)
#include "tst_jpegdecoder.moc"
