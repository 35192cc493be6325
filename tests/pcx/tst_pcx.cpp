/*
 * Tests a statically linked PCX image plugin through QImageReader, the way an application reaches
 * it. Many tests build their file in memory: a picture or generated bytes become scan lines,
 * pcxRle packs them, pcxHeader goes in front and vgaPaletteBlock may follow. The file is then
 * decoded and compared with the pixels it was made from. Other tests read sample files from disk,
 * or try broken headers, cut data, memory limits, scaling and input that cannot seek.
 */
#include "pcx_fixture.h"
#include "PipeDevice.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>
#include <QtPlugin>

#include <algorithm>
#include <cstring>

// Registers the linked-in plugin with Qt at start-up. The argument has to match the plugin's class
// name. Because main clears the library paths, nothing would answer for "pcx" without this line.
Q_IMPORT_PLUGIN(PcxPlugin)

using testsupport::PipeDevice;

namespace {

QString testData(const QString &relative)
{
    return QDir(QStringLiteral(TAVREL_TESTDATA)).filePath(relative);
}

QString kimage(const QString &relative)
{
    return testData(QStringLiteral("kimageformats/autotests/") + relative);
}

QString pillow(const QString &name)
{
    return testData(QStringLiteral("pillow/Tests/images/") + name);
}

void requireTestData(const QString &path)
{
    if (!QFileInfo::exists(path))
        QSKIP(qPrintable(QStringLiteral("test data not found: ") + path));
}

// Describes where two pictures differ (empty when they match) and keeps the actual
// picture in the temp folder for a look.
QString difference(const QImage &actual, const QImage &expected, const QString &name, bool transparentEqual = false)
{
    // Sizes are settled first because the loop below walks both pictures with the bounds of one.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // In ARGB32 a pixel is one QRgb value, so palette, grey and true-colour pictures can be
    // compared by their resulting colours, and the scan lines can be read as QRgb arrays.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    qint64 count = 0;
    QPoint first;
    QRgb got = 0;
    QRgb want = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pe = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // With transparentEqual, two fully transparent pixels match whatever colour lies under
            // them: 0x00ff0000 equals 0x00000000, while 0x01ff0000 and 0x01000000 still differ.
            if (pa[x] == pe[x] || (transparentEqual && qAlpha(pa[x]) == 0 && qAlpha(pe[x]) == 0))
                continue;
            // The count goes on for later mismatches, but the position and both colours are kept
            // from the first one in row order.
            if (count++ == 0) {
                first = QPoint(x, y);
                got = pa[x];
                want = pe[x];
            }
        }
    }
    if (count == 0)
        return {};
    // Names such as read/pcx/rgb.pcx hold slashes, which would point into folders that may not
    // exist. That one is saved as pcx-actual-read_pcx_rgb.pcx.png.
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString saved = QDir::temp().filePath(QStringLiteral("pcx-actual-") + safe + QStringLiteral(".png"));
    a.save(saved);
    return QStringLiteral("%1 pixels differ, first at (%2,%3): #%4, expected #%5; actual saved as %6")
        .arg(count)
        .arg(first.x())
        .arg(first.y())
        .arg(got, 8, 16, QLatin1Char('0'))
        .arg(want, 8, 16, QLatin1Char('0'))
        .arg(saved);
}

// Decodes from memory with the format named, so detection by content plays no part. The buffer is
// declared before the reader and so outlives it. A failed read returns a null image; the caller
// can ask for the reader's error text, which would otherwise be lost with the reader.
QImage readPcx(const QByteArray &file, QString *error = nullptr)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "pcx");
    const QImage image = reader.read();
    if (error)
        *error = reader.errorString();
    return image;
}

// Packs a picture into PCX scan line sets: Indexed8 pictures by index (planar or
// packed), 32-bit ones as R, G, B (and A) planes. Padding bytes get 0xC8 so that
// RLE runs cross plane and line ends.
QByteArray scanLines(const QImage &src, int bits, int planes, int bpl)
{
    // Rows are stored plane by plane, bpl bytes for each plane, so the result has height * planes
    // * bpl bytes: 5 rows of 4 planes with 5 bytes make 100. bpl must cover the width at the given
    // depth, since bytes are written by index.
    QByteArray raw;
    for (int y = 0; y < src.height(); ++y) {
        for (int p = 0; p < planes; ++p) {
            QByteArray line(bpl, char(0xC8));
            if (bits == 8 && planes >= 3) {
                for (int x = 0; x < src.width(); ++x) {
                    const QRgb c = src.pixel(x, y);
                    const int v[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
                    line[x] = char(v[p]);
                }
            } else if (bits == 8) {
                for (int x = 0; x < src.width(); ++x)
                    line[x] = char(src.pixelIndex(x, y));
            } else {
                // The bytes that hold pixels are cleared first because values are ORed in, and the
                // 0xC8 fill would leave stray bits. With 1 bit and width 13, (13 + 7) / 8 = 2
                // bytes are cleared; the padding after them keeps 0xC8.
                const int perByte = 8 / bits;
                for (int x = 0; x < (src.width() + perByte - 1) / perByte; ++x)
                    line[x] = 0;
                for (int x = 0; x < src.width(); ++x) {
                    const int index = src.pixelIndex(x, y);
                    // With several planes, each holds one bit of the index, plane 0 the lowest.
                    // Index 5 puts 1 into planes 0 and 2 and 0 into planes 1 and 3. With one plane
                    // the index is stored whole.
                    const int value = (planes > 1) ? ((index >> p) & 1) : index;
                    // The leftmost pixel takes the highest bits. At 2 bits per pixel, x = 5 lands
                    // in byte 1 with shift 8 - 2 * (1 + 1) = 4.
                    const int shift = 8 - bits * (x % perByte + 1);
                    line[x / perByte] = char(quint8(line[x / perByte]) | (value << shift));
                }
            }
            raw.append(line);
        }
    }
    return raw;
}

// The entries stay distinct up to n = 256: 71 is odd, so i * 71 modulo 256 differs for each i
// below 256. The first two colours are (13, 200, 255) and (84, 229, 238).
QList<QRgb> distinctColours(int n)
{
    QList<QRgb> colours;
    for (int i = 0; i < n; ++i)
        colours.append(qRgb((i * 71 + 13) & 0xFF, (i * 29 + 200) & 0xFF, (255 - i * 17) & 0xFF));
    return colours;
}

// Colours expected when a 16-colour file brings no usable palette. An entry's position is its
// pixel index, and the first eight also serve 3-plane files, so the order matters.
const QList<QRgb> kEga = {0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa,
                          0xffaa5500, 0xffaaaaaa, 0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff,
                          0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff};

// The remainder keeps the index inside the table, which must not be empty. At x = 6, y = 2 with 16
// colours it is (30 + 6 + 1) % 16 = 5. Two tables of the same size give the same indices, which
// headerVersions relies on.
QImage indexPattern(int w, int h, const QList<QRgb> &table)
{
    QImage img(w, h, QImage::Format_Indexed8);
    img.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint((x * 5 + y * 3 + x / 4) % table.size()));
    return img;
}

// A grey 8-bit picture whose literal bytes map one to one onto pixels.
QByteArray literalGreyRows(int w, int h)
{
    // Values stay below 0xC0, where PCX RLE can store a byte as itself, and at the sizes used here
    // neighbouring bytes differ, so no runs form. One payload byte is then one pixel, which
    // truncated needs to turn a byte count into a pixel position.
    QByteArray raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw.append(char((x * 7 + y * 3) % 0xC0));
    return raw;
}

// The window's right and bottom edges are inclusive, hence the - 1: a width of 13 gives xMax 12.
// Nothing is checked, so badHeaders_data can ask for impossible combinations. Fields not set here
// keep the defaults of PcxFields.
PcxFields fields(int bits, int planes, int w, int h, int bpl)
{
    PcxFields s;
    s.bits = quint8(bits);
    s.planes = quint8(planes);
    s.xMax = quint16(w - 1);
    s.yMax = quint16(h - 1);
    s.bytesPerLine = quint16(bpl);
    return s;
}

// Runs of every length from 1 to 80 (longer than one RLE run holds), values of
// both kinds (below and from 0xC0), so long lines go through every decoder path.
// With `bright`, values are 0xC0 and up and mostly single, so that every byte is escaped.
QByteArray runsOfAllLengths(qsizetype size, quint32 seed, bool bright = false)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    QByteArray raw;
    raw.reserve(size);
    while (raw.size() < size) {
        // Kind 0 gives a run of 1 to 80 bytes, kind 1 a run of 1 to 8, the others a single byte.
        // Drawing from 4 kinds makes about half the pieces single, drawing from 40 about 95
        // percent.
        const int kind = int(rng.bounded(bright ? 40 : 4));
        const int length = kind == 0 ? int(rng.bounded(1, 81)) : kind == 1 ? int(rng.bounded(1, 9)) : 1;
        const int value = bright ? int(rng.bounded(0xC0, 0x100)) : int(rng.bounded(256));
        // The last run is shortened to the room left, so the result has exactly the requested
        // size.
        raw.append(QByteArray(std::min<qsizetype>(length, size - raw.size()), char(value)));
    }
    return raw;
}

// The obvious byte-at-a-time RLE decoder: how much a (possibly cut) stream yields.
QByteArray plainRleDecode(const QByteArray &rle)
{
    // A byte below 0xC0 stands for itself. From 0xC0 up, its low six bits are a count and the next
    // byte is the value: C5 20 gives five bytes of 20, and C1 D0 gives one D0. A count byte at the
    // very end has no value and adds nothing.
    QByteArray out;
    for (int i = 0; i < rle.size(); ++i) {
        const quint8 b = quint8(rle[i]);
        if (b < 0xC0)
            out.append(char(b));
        else if (i + 1 < rle.size())
            out.append(QByteArray(b & 0x3F, rle[++i]));
    }
    return out;
}

// The limit in QImageReader is static and holds for the whole process. The destructor puts the old
// value back on every way out of the test, including the early return of a failed QCOMPARE, so
// later tests keep their usual limit.
class AllocationLimit
{
public:
    // The old limit is saved in the initialiser, before the body replaces it. The unit is MiB, and
    // 0 switches the limit off.
    explicit AllocationLimit(int mib) : m_saved(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(mib);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_saved); }

private:
    int m_saved;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name without the ending then runs once per row, fetching the columns by
// name. A column's name and type must therefore agree between the two slots.
class TestPcx : public QObject
{
    Q_OBJECT

private slots:
    void pluginIsRegistered();

    void referenceSuite_data();
    void referenceSuite();
    void writerSuite_data();
    void writerSuite();
    void pillowDecodes_data();
    void pillowDecodes();
    void suiteRejects_data();
    void suiteRejects();

    void layouts_data();
    void layouts();
    void longLines_data();
    void longLines();
    void truncatedLongLines_data();
    void truncatedLongLines();
    void sequentialDevice_data();
    void sequentialDevice();
    void headerVersions_data();
    void headerVersions();
    void eightBitWithoutPalette();
    void windowNotAtOrigin();
    void truncated_data();
    void truncated();
    void badHeaders_data();
    void badHeaders();
    void allocationLimit_data();
    void allocationLimit();
    void sizeFromHeader();
    void scaledSize_data();
    void scaledSize();
    void resolution();
    void fuzzFindings_data();
    void fuzzFindings();
};

void TestPcx::pluginIsRegistered()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("pcx"));
    // Qt pairs MimeTypes with Keys by position, so only the first one is listed here.
    QVERIFY(QImageReader::supportedMimeTypes().contains("image/vnd.zbrush.pcx"));
}

void TestPcx::referenceSuite_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reference");
    const QStringList read = {QStringLiteral("16color"), QStringLiteral("CGA_FSD"), QStringLiteral("ICONDOC"),
                              QStringLiteral("bw"), QStringLiteral("ccbug_463951"), QStringLiteral("dice_rgba"),
                              QStringLiteral("indexed4"), QStringLiteral("indexed8"), QStringLiteral("mono"),
                              QStringLiteral("rgb-gimp-2.8.10"), QStringLiteral("rgb")};
    for (const QString &name : read)
        QTest::newRow(qPrintable(QStringLiteral("read/") + name))
            << QStringLiteral("read/pcx/%1.pcx").arg(name) << QStringLiteral("read/pcx/%1.png").arg(name);
    for (const char *name : {"bw", "rgb", "rgba"})
        QTest::newRow(qPrintable(QStringLiteral("write/basic/%1").arg(QLatin1String(name))))
            << QStringLiteral("write/basic/%1.pcx").arg(QLatin1String(name))
            << QStringLiteral("write/basic/%1.png").arg(QLatin1String(name));
}

void TestPcx::referenceSuite()
{
    QFETCH(QString, file);
    QFETCH(QString, reference);
    requireTestData(kimage(file));

    // No format is passed, so the reader has to recognise the file by itself. The format check
    // confirms that PCX was picked before anything is decoded.
    QImageReader reader(kimage(file));
    QCOMPARE(reader.format(), QByteArray("pcx"));
    const QImage actual = reader.read();
    QVERIFY2(!actual.isNull(), qPrintable(reader.errorString()));
    const QImage expected(kimage(reference));
    QVERIFY(!expected.isNull());
    // transparentEqual stays off, so colours under fully transparent pixels have to match too.
    const QString diff = difference(actual, expected, file);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestPcx::writerSuite_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("source");
    // Chooses between a pixel-for-pixel comparison and the tolerance check in writerSuite. An
    // empty source, as for CMYK8888, leaves just the decode and size checks.
    QTest::addColumn<bool>("exact");

    const QString rgba = QStringLiteral("rgba16.png");
    const QString rgb = QStringLiteral("rgb16.png");
    struct Row
    {
        const char *format;
        QString source;
        bool exact;
    };
    const Row rows[] = {
        {"A2BGR30_Premultiplied", rgba, false},
        {"A2RGB30_Premultiplied", rgba, false},
        {"ARGB32", rgba, true},
        {"ARGB32_Premultiplied", rgba, false},
        {"ARGB4444_Premultiplied", rgba, false},
        {"ARGB6666_Premultiplied", rgba, false},
        {"ARGB8555_Premultiplied", rgba, false},
        {"ARGB8565_Premultiplied", rgba, false},
        {"BGR30", rgb, false},
        {"BGR888", rgb, true},
        {"CMYK8888", QString(), false},
        {"Grayscale16", QStringLiteral("gray16.png"), true},
        {"Grayscale8", QStringLiteral("gray16.png"), true},
        {"Indexed8", QStringLiteral("indexed.png"), false},
        {"Mono", QStringLiteral("mono.png"), true},
        {"MonoLSB", QStringLiteral("mono.png"), true},
        {"RGB16", rgb, false},
        {"RGB30", rgb, false},
        {"RGB32", rgb, true},
        {"RGB444", rgb, false},
        {"RGB555", rgb, false},
        {"RGB666", rgb, false},
        {"RGB888", rgb, true},
        {"RGBA16FPx4", rgba, true},
        {"RGBA16FPx4_Premultiplied", rgba, false},
        {"RGBA32FPx4", rgba, true},
        {"RGBA32FPx4_Premultiplied", rgba, true},
        {"RGBA64", rgba, true},
        {"RGBA64_Premultiplied", rgba, true},
        {"RGBA8888", rgba, true},
        {"RGBA8888_Premultiplied", rgba, false},
        {"RGBX16FPx4", rgb, true},
        {"RGBX32FPx4", rgb, true},
        {"RGBX64", rgb, true},
        {"RGBX8888", rgb, true},
    };
    for (const Row &row : rows)
        QTest::newRow(row.format) << QStringLiteral("write/format/pcx/Format_%1.pcx").arg(QLatin1String(row.format))
                                  << row.source << row.exact;
}

// The writer's output for reduced-precision formats is only close to its source:
// most pixels must still be near it, or the decode is garbage.
void TestPcx::writerSuite()
{
    QFETCH(QString, file);
    QFETCH(QString, source);
    QFETCH(bool, exact);
    requireTestData(kimage(file));

    QImageReader reader(kimage(file));
    const QImage actual = reader.read();
    QVERIFY2(!actual.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(actual.size(), QSize(96, 96));
    if (source.isEmpty())
        return;

    const QImage expected = QImage(kimage(QStringLiteral("write/format/_images/") + source))
                                .convertToFormat(QImage::Format_ARGB32);
    // A source that cannot be loaded gives a null image, which stays null through the conversion,
    // so one check here covers both steps.
    QVERIFY(!expected.isNull());
    if (exact) {
        // Colours under fully transparent pixels are ignored here. Premultiplied storage cannot
        // keep them, because at alpha 0 the colour channels become 0.
        const QString diff = difference(actual, expected, file, true);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        return;
    }
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    int compared = 0;
    int close = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb e = expected.pixel(x, y);
            const QRgb g = a.pixel(x, y);
            if (qAlpha(e) == 0)
                continue;
            ++compared;
            // The worst of the four channels decides: 16 off in red alone still counts as close,
            // 17 does not.
            const int delta = std::max({qAbs(qRed(e) - qRed(g)), qAbs(qGreen(e) - qGreen(g)),
                                        qAbs(qBlue(e) - qBlue(g)), qAbs(qAlpha(e) - qAlpha(g))});
            close += delta <= 16;
        }
    }
    // Without this a fully transparent source would pass the next check, since 0 >= 0 holds.
    QVERIFY(compared > 0);
    // Nine tenths of the counted pixels must be close. If all 96 * 96 = 9216 are counted, integer
    // division asks for 8294.
    QVERIFY2(close >= compared * 9 / 10, qPrintable(QStringLiteral("only %1 of %2 pixels close to the source")
                                                        .arg(close)
                                                        .arg(compared)));
}

void TestPcx::pillowDecodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("allowed"); // empty: any colour

    QTest::newRow("odd_stride") << QStringLiteral("odd_stride.pcx") << QSize(371, 150) << QList<QRgb>();
    // Planes 0 and 1 set: index 3 of the header palette (0xff0000 in this file).
    QTest::newRow("p_4_planes") << QStringLiteral("p_4_planes.pcx") << QSize(1, 1)
                                << QList<QRgb> {qRgb(0xff, 0, 0)};
    QTest::newRow("pil184 window at 1,1") << QStringLiteral("pil184.pcx") << QSize(447, 144)
                                          << QList<QRgb> {qRgb(0, 0, 0), qRgb(255, 255, 255)};
}

void TestPcx::pillowDecodes()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, allowed);
    requireTestData(pillow(file));

    QImageReader reader(pillow(file));
    // The size is asked for before anything is decoded, and the decoded image has to agree with it
    // further down.
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    if (allowed.isEmpty())
        return;
    // qRgb sets alpha to 255, so a pixel of an allowed colour that is not opaque fails as well.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            QVERIFY2(allowed.contains(argb.pixel(x, y)),
                     qPrintable(QStringLiteral("unexpected colour #%1 at %2,%3")
                                    .arg(argb.pixel(x, y), 8, 16, QLatin1Char('0'))
                                    .arg(x)
                                    .arg(y)));
}

void TestPcx::suiteRejects_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("01r_00 bpl below width") << QStringLiteral("01r_00.pcx");
    QTest::newRow("ossfuzz encoding 32") << QStringLiteral("ossfuzz-4836216264589312.pcx");
    QTest::newRow("pcx_overrun") << QStringLiteral("pcx_overrun.bin");
    QTest::newRow("pcx_overrun2") << QStringLiteral("pcx_overrun2.bin");
}

void TestPcx::suiteRejects()
{
    QFETCH(QString, file);
    requireTestData(pillow(file));

    // Once recognised by content, once forced to our decoder.
    for (const QByteArray &format : {QByteArray(), QByteArray("pcx")}) {
        QImageReader reader(pillow(file), format);
        const QImage image = reader.read();
        QVERIFY2(image.isNull(), format.constData());
        // Both errors are proper refusals: no reader accepts the file, or the PCX reader took it
        // and failed. Any other error fails the test, so a sample that is not found cannot pass
        // for a rejected one.
        QVERIFY2(reader.error() == QImageReader::InvalidDataError
                     || reader.error() == QImageReader::UnsupportedFormatError,
                 qPrintable(reader.errorString()));
    }
}

void TestPcx::layouts_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("planes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("padding"); // bytes past what the width needs

    QTest::newRow("mono rle") << 1 << 1 << 1 << 0;
    QTest::newRow("mono raw padded") << 1 << 1 << 0 << 2;
    QTest::newRow("2 planes rle padded") << 1 << 2 << 1 << 1;
    QTest::newRow("3 planes raw") << 1 << 3 << 0 << 0;
    QTest::newRow("4 planes rle padded") << 1 << 4 << 1 << 3;
    QTest::newRow("cga rle") << 2 << 1 << 1 << 0;
    QTest::newRow("cga raw padded") << 2 << 1 << 0 << 1;
    QTest::newRow("4 bit packed rle padded") << 4 << 1 << 1 << 1;
    QTest::newRow("4 bit packed raw") << 4 << 1 << 0 << 0;
    // At 8 bits and width 13 without padding a line takes 13 bytes, so the reader has to accept an
    // odd line length.
    QTest::newRow("8 bit rle odd bpl") << 8 << 1 << 1 << 0;
    QTest::newRow("8 bit raw padded") << 8 << 1 << 0 << 3;
    QTest::newRow("24 bit rle odd bpl") << 8 << 3 << 1 << 0;
    QTest::newRow("24 bit raw padded") << 8 << 3 << 0 << 1;
    QTest::newRow("32 bit rle padded") << 8 << 4 << 1 << 2;
    QTest::newRow("32 bit raw") << 8 << 4 << 0 << 0;
}

// Every layout, RLE and raw, odd widths, padded lines and runs that cross plane and
// line ends, against the picture the file was made from.
void TestPcx::layouts()
{
    QFETCH(int, bits);
    QFETCH(int, planes);
    QFETCH(int, encoding);
    QFETCH(int, padding);

    const int w = 13;
    const int h = 5;
    // Bits are rounded up to whole bytes and then padded: 13 pixels at 1 bit take (13 + 7) / 8 = 2
    // bytes, and padding 2 makes 4. 13 is no multiple of 8, 4 or 2, so the last packed byte is
    // partly filled.
    const int bpl = (w * bits + 7) / 8 + padding;
    // One colour for each index the layout can hold: 1 bit in 3 planes gives 8. The true-colour
    // layouts do not use the list, and the cap at 256 keeps them from asking for 1 << 24 entries.
    const QList<QRgb> palette = distinctColours(bits * planes <= 8 ? 1 << (bits * planes) : 256);

    QImage source;
    if (bits == 8 && planes >= 3) {
        source = QImage(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Solid edges in every channel make runs reach into the next plane and line.
                const bool edge = x < 2 || x >= w - 2;
                // The edge value 0xC8 equals the padding byte from scanLines. With padding 2, a
                // plane ends in two edge and two padding bytes and the next begins with two more
                // edge bytes, which makes a run of six.
                source.setPixel(x, y, edge ? 0xc8c8c8c8u
                                           : qRgba((x * 37 + y * 11) & 0xFF, (x * 13 + 0xC0) & 0xFF,
                                                   (y * 50 + x) & 0xFF, planes == 4 ? (x * 20) & 0xFF : 0xFF));
            }
        // Three planes store no alpha, so the expected picture is made opaque; its colours stay as
        // they are.
        if (planes == 3)
            source = source.convertToFormat(QImage::Format_RGB32);
    } else {
        // Monochrome ignores the header palette: 0 is black, 1 white.
        const QList<QRgb> expectedTable = (bits == 1 && planes == 1) ? QList<QRgb> {qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                                                      : palette;
        source = indexPattern(w, h, expectedTable);
    }

    PcxFields s = fields(bits, planes, w, h, bpl);
    s.encoding = quint8(encoding);
    // Up to 16 colours fit the palette in the header. The 256-colour palette goes behind the pixel
    // data instead, as the last block of the file.
    if (bits * planes <= 4)
        s.palette = palette;
    const QByteArray raw = scanLines(source, bits, planes, bpl);
    QByteArray file = pcxHeader(s) + (encoding ? pcxRle(raw) : raw);
    if (bits == 8 && planes == 1)
        file += vgaPaletteBlock(palette);

    QString error;
    const QImage image = readPcx(file, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    const QString diff = difference(image, source, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestPcx::longLines_data()
{
    QTest::addColumn<int>("planes");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("bright");

    QTest::newRow("8 bit") << 1 << 1999 << false;
    QTest::newRow("24 bit") << 3 << 1501 << false;
    QTest::newRow("32 bit") << 4 << 700 << false;
    QTest::newRow("8 bit, every byte escaped") << 1 << 1999 << true;
    QTest::newRow("24 bit, every byte escaped") << 3 << 1501 << true;
}

// Lines long enough for the block decoder, with runs that cross its blocks, the planes
// and the lines.
void TestPcx::longLines()
{
    QFETCH(int, planes);
    QFETCH(int, width);
    QFETCH(bool, bright);

    const int h = 6;
    // One spare byte per plane puts padding into the stream that must be skipped, not shown. It
    // holds generated data like the rest, so the reader cannot tell it by its value.
    const int bpl = width + 1;
    const QByteArray raw = runsOfAllLengths(qsizetype(bpl) * planes * h, quint32(planes * 1000 + width), bright);
    const QList<QRgb> palette = distinctColours(256);
    QByteArray file = pcxHeader(fields(8, planes, width, h, bpl)) + pcxRle(raw);
    if (planes == 1)
        file += vgaPaletteBlock(palette);

    QImage expected(width, h, planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // A row takes bpl * planes bytes, and channel p starts p * bpl bytes into it. At width
        // 1501 with 3 planes bpl is 1502, so pixel 0 has its green byte at 1502 and its blue one
        // at 3004, and the next row starts at 4506.
        const char *line = raw.constData() + qsizetype(y) * bpl * planes;
        for (int x = 0; x < width; ++x) {
            const auto channel = [&](int p) { return int(quint8(line[p * bpl + x])); };
            expected.setPixel(x, y, planes == 1 ? palette[channel(0)]
                                                : qRgba(channel(0), channel(1), channel(2),
                                                        planes == 4 ? channel(3) : 255));
        }
    }
    QString error;
    const QImage image = readPcx(file, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    const QString diff = difference(image, expected, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestPcx::truncatedLongLines_data()
{
    QTest::addColumn<double>("keep"); // share of the RLE data kept

    QTest::newRow("a third") << 0.3;
    QTest::newRow("half") << 0.5;
    QTest::newRow("all but one byte") << -1.0;
}

// Cut inside a long line: everything the stream yields lands in the picture, the rest is zero.
void TestPcx::truncatedLongLines()
{
    QFETCH(double, keep);

    const int w = 1200;
    const int h = 5;
    const QByteArray raw = runsOfAllLengths(qsizetype(w) * h, 77);
    const QByteArray rle = pcxRle(raw);
    // A negative share drops the final byte, be it a literal or the value of a run, so at least
    // one pixel is lost. Otherwise the share is rounded down to whole bytes.
    const QByteArray cut = keep < 0 ? rle.left(rle.size() - 1) : rle.left(qsizetype(rle.size() * keep));
    const QByteArray yielded = plainRleDecode(cut);
    // Guards the test itself: if the cut lost nothing, no pixel would be checked for zero.
    QVERIFY(yielded.size() < raw.size());

    QString error;
    const QImage image = readPcx(pcxHeader(fields(8, 1, w, h, w)) + cut, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    for (int y = 0; y < h; ++y) {
        // An 8-bit file decodes to one index byte per pixel, so the stored bytes are compared, not
        // the colours they stand for. The line length equals the width, so decoded byte 1250 is
        // pixel 50 of row 1.
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const qsizetype at = qsizetype(y) * w + x;
            const int want = at < yielded.size() ? quint8(yielded[at]) : 0;
            if (line[x] != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3, expected %4").arg(x).arg(y).arg(line[x]).arg(want)));
        }
    }
}

void TestPcx::sequentialDevice_data()
{
    QTest::addColumn<int>("planes");
    QTest::addColumn<bool>("palette");
    QTest::addColumn<qint64>("endlessTail"); // bytes the pipe goes on with after the file

    QTest::newRow("8 bit with palette") << 1 << true << qint64(0);
    QTest::newRow("24 bit") << 3 << false << qint64(0);
    QTest::newRow("8 bit, endless data after") << 1 << false << qint64(64) * 1024 * 1024;
    QTest::newRow("24 bit, endless data after") << 3 << false << qint64(64) * 1024 * 1024;
}

// A pipe cannot seek to the palette at the end, so the data is read into memory first,
// but never further than the header's picture can need.
void TestPcx::sequentialDevice()
{
    QFETCH(int, planes);
    QFETCH(bool, palette);
    QFETCH(qint64, endlessTail);

    const int w = 600;
    const int h = 4;
    const QByteArray raw = runsOfAllLengths(qsizetype(w) * planes * h, 5);
    QByteArray file = pcxHeader(fields(8, planes, w, h, w)) + pcxRle(raw);
    const QList<QRgb> colours = distinctColours(256);
    if (palette)
        file += vgaPaletteBlock(colours);

    // The same bytes read from a seekable buffer serve as the reference, so a difference points at
    // the handling of the device.
    const QImage fromBuffer = readPcx(file);
    QVERIFY(!fromBuffer.isNull());
    PipeDevice device(file, endlessTail, char(0x55));
    QImageReader reader(&device, "pcx");
    QCOMPARE(reader.size(), QSize(w, h));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    const QString diff = difference(image, fromBuffer, QStringLiteral("sequential"));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Both reads could miss the palette in the same way and still agree, so the first pixel is
    // checked against the palette itself.
    if (palette)
        QCOMPARE(image.pixel(0, 0), colours[quint8(raw[0])]);

    // Header, two bytes for each pixel byte at worst, the palette, and what Qt reads ahead.
    const qint64 mostNeeded = 128 + 2 * raw.size() + 769 + 16 * 1024;
    QVERIFY2(device.delivered() <= mostNeeded, qPrintable(QString::number(device.delivered())));
}

void TestPcx::headerVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("planes");
    QTest::addColumn<bool>("headerPalette");
    QTest::addColumn<QList<QRgb>>("fallback");

    const QList<QRgb> cga = {qRgb(0, 0, 0), qRgb(0x55, 0xff, 0xff), qRgb(0xff, 0x55, 0xff), qRgb(0xff, 0xff, 0xff)};
    // Version 1 is missing from the list because the reader does not claim it, as badHeaders_data
    // expects.
    for (int v : {0, 2, 3, 4, 5}) {
        const bool fromHeader = v != 3;
        QTest::newRow(qPrintable(QStringLiteral("v%1 4 planes").arg(v))) << v << 1 << 4 << fromHeader << kEga;
        QTest::newRow(qPrintable(QStringLiteral("v%1 4 bit").arg(v))) << v << 4 << 1 << fromHeader << kEga;
    }
    QTest::newRow("v3 cga") << 3 << 2 << 1 << false << cga;
    QTest::newRow("v5 cga") << 5 << 2 << 1 << true << cga;
    QTest::newRow("v2 3 planes") << 2 << 1 << 3 << true << kEga.mid(0, 8);
    QTest::newRow("v3 3 planes") << 3 << 1 << 3 << false << kEga.mid(0, 8);
}

// Version 3 means the file has no palette; the others carry one in the header.
void TestPcx::headerVersions()
{
    QFETCH(int, version);
    QFETCH(int, bits);
    QFETCH(int, planes);
    QFETCH(bool, headerPalette);
    QFETCH(QList<QRgb>, fallback);

    const int colours = 1 << (bits * planes);
    const QList<QRgb> inHeader = distinctColours(colours);
    // The version decides which colours are expected, but the indices depend on the table size
    // alone. Both tables have the same size, so the pixel data is the same either way.
    const QImage expected = indexPattern(16, 3, headerPalette ? inHeader : fallback);

    PcxFields s = fields(bits, planes, 16, 3, (16 * bits + 7) / 8);
    s.version = quint8(version);
    // The palette is written for version 3 too, so those rows show that the reader ignores it, not
    // that it found none.
    s.palette = inHeader;
    const QImage image = readPcx(pcxHeader(s) + pcxRle(scanLines(expected, bits, planes, s.bytesPerLine)));
    const QString diff = difference(image, expected, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // A blank header palette is a writer that left it out, not a black picture.
    s.palette.clear();
    const QImage blank = readPcx(pcxHeader(s) + pcxRle(scanLines(expected, bits, planes, s.bytesPerLine)));
    // The fallback is now expected for every version, also where the first half expected the
    // header's colours.
    const QString blankDiff = difference(blank, indexPattern(16, 3, fallback), QStringLiteral("blank palette"));
    QVERIFY2(blankDiff.isEmpty(), qPrintable(blankDiff));
}

void TestPcx::eightBitWithoutPalette()
{
    const int w = 9;
    const int h = 4;
    const QByteArray raw = literalGreyRows(w, h);
    // No palette block follows the data, so an index has to come out as its own grey level: 7
    // becomes (7, 7, 7).
    const QImage image = readPcx(pcxHeader(fields(8, 1, w, h, w)) + pcxRle(raw));
    QVERIFY(!image.isNull());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = quint8(raw[y * w + x]);
            QCOMPARE(image.pixel(x, y), qRgb(v, v, v));
        }
}

void TestPcx::windowNotAtOrigin()
{
    // The window from fields starts at 0,0 and is moved below. Both edges count, so the size is 13
    // - 10 + 1 = 4 by 22 - 20 + 1 = 3. A reader that ignored xMin would report a width of 14.
    PcxFields s = fields(8, 3, 4, 3, 4);
    s.xMin = 10;
    s.yMin = 20;
    s.xMax = 13;
    s.yMax = 22;
    QImage expected(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expected.setPixel(x, y, qRgb(x * 60, y * 100, 200));

    QBuffer buffer;
    buffer.setData(pcxHeader(s) + pcxRle(scanLines(expected, 8, 3, 4)));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "pcx");
    QCOMPARE(reader.size(), QSize(4, 3));
    const QString diff = difference(reader.read(), expected, QStringLiteral("window"));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // The header is behind the device's position now; the reader still knows it.
    QCOMPARE(reader.size(), QSize(4, 3));
    QCOMPARE(reader.imageFormat(), QImage::Format_RGB32);
}

void TestPcx::truncated_data()
{
    QTest::addColumn<int>("keep");         // payload bytes kept
    QTest::addColumn<bool>("danglingRun"); // a run marker whose value is cut off ends the data

    // A line is 16 bytes, one per pixel: 10 stops inside row 0, 48 after three full rows, and 70
    // in row 4 before pixel 6.
    QTest::newRow("a few bytes") << 3 << false;
    QTest::newRow("inside the first line") << 10 << false;
    QTest::newRow("at a line end") << 48 << false;
    QTest::newRow("inside a later line") << 70 << false;
    QTest::newRow("lone run marker") << 50 << true;
}

// A cut-off file gives the rows it has; the rest stays zero and nothing past the data is read.
void TestPcx::truncated()
{
    QFETCH(int, keep);
    QFETCH(bool, danglingRun);

    const int w = 16;
    const int h = 8;
    const QByteArray raw = literalGreyRows(w, h);
    QByteArray payload = pcxRle(raw).left(keep);
    // 0xC5 announces five pixels, but no value follows. The pixels from position 50 on must stay
    // 0, just as without the marker.
    if (danglingRun)
        payload.append(char(0xC5));
    QString error;
    const QImage image = readPcx(pcxHeader(fields(8, 1, w, h, w)) + payload, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(w, h));
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int at = y * w + x;
            // Since one payload byte is one pixel here, the number of bytes kept is also the
            // position of the first missing pixel.
            const int want = at < keep ? quint8(raw[at]) : 0;
            QVERIFY2(image.pixelIndex(x, y) == want, qPrintable(QStringLiteral("pixel %1,%2: %3, expected %4")
                                                                    .arg(x)
                                                                    .arg(y)
                                                                    .arg(image.pixelIndex(x, y))
                                                                    .arg(want)));
        }
    }
}

void TestPcx::badHeaders_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("claimed"); // whether canRead takes it for PCX at all

    const QByteArray pixels(256, char(0x11));
    auto make = [&](PcxFields s) { return pcxHeader(s) + pixels; };

    // These lines are too short for their width: 17 pixels at 1 bit need 3 bytes and get 2, 9
    // pixels at 4 bits need 5 and get 4. canRead still claims such files, and the refusal is left
    // to read.
    QTest::newRow("8 bit bpl below width") << make(fields(8, 1, 10, 2, 9)) << true;
    QTest::newRow("1 bit bpl below width") << make(fields(1, 1, 17, 2, 2)) << true;
    QTest::newRow("24 bit bpl below width") << make(fields(8, 3, 10, 2, 8)) << true;
    QTest::newRow("4 bit bpl below width") << make(fields(4, 1, 9, 2, 4)) << true;
    QTest::newRow("zero bpl") << make(fields(8, 1, 1, 1, 0)) << true;
    PcxFields inverted = fields(8, 1, 4, 4, 4);
    // The left edge lies right of the right one, so the width works out as 4 - 5 + 1 = 0.
    inverted.xMin = 5;
    inverted.xMax = 4;
    QTest::newRow("inverted window") << make(inverted) << true;
    QTest::newRow("absurd size, tiny data") << make(fields(8, 3, 0xFFFF, 0xFFFF, 0xFFFF)) << true;
    // The picture needs 65535 * 2 = 131070 bytes. Even 128 runs of 63 bytes, the most that 256
    // bytes can hold, would give 8064. Unlike the files in truncated, this one has to be refused
    // and not filled up with zeros.
    QTest::newRow("huge height, tiny data") << make(fields(1, 1, 8, 0xFFFF, 2)) << true;
    QTest::newRow("header only") << pcxHeader(fields(8, 1, 4, 4, 4)) << true;
    // A PCX header has 128 bytes, so with 100 of them canRead has to say no.
    QTest::newRow("short header") << pcxHeader(fields(8, 1, 4, 4, 4)).left(100) << false;

    PcxFields version = fields(8, 1, 4, 4, 4);
    version.version = 1;
    QTest::newRow("version 1") << make(version) << false;
    version.version = 6;
    QTest::newRow("version 6") << make(version) << false;
    PcxFields encoding = fields(8, 1, 4, 4, 4);
    encoding.encoding = 2;
    QTest::newRow("encoding 2") << make(encoding) << false;
    // Depth and plane count are accepted as pairs, not one by one: 8 bits go with 1, 3 or 4
    // planes, as in layouts_data, but not with 2.
    QTest::newRow("8 bit x 2 planes") << make(fields(8, 2, 4, 4, 4)) << false;
    QTest::newRow("2 bit x 2 planes") << make(fields(2, 2, 4, 4, 4)) << false;
    QTest::newRow("16 bit") << make(fields(16, 1, 4, 4, 8)) << false;
    QTest::newRow("1 bit x 5 planes") << make(fields(1, 5, 8, 4, 1)) << false;
    QByteArray manufacturer = make(fields(8, 1, 4, 4, 4));
    manufacturer[0] = 0x0B;
    QTest::newRow("manufacturer") << manufacturer << false;
}

void TestPcx::badHeaders()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, claimed);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "pcx");
    QCOMPARE(reader.canRead(), claimed);
    // canRead has to leave the device where it was. This is checked before read, which may move
    // it.
    QCOMPARE(buffer.pos(), qint64(0));
    QVERIFY(reader.read().isNull());
    QVERIFY(!reader.errorString().isEmpty());
}

void TestPcx::allocationLimit_data()
{
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<int>("planes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("scaledSize"); // invalid: the whole picture
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<bool>("accepted");

    // Qt counts a picture at 32 bits per pixel at least, whatever its format.
    QTest::newRow("8 bit exactly 1 MiB") << 1 << 1 << QSize(512, 512) << QSize() << false << true;
    QTest::newRow("8 bit one column over 1 MiB") << 1 << 1 << QSize(513, 512) << QSize() << false << false;
    QTest::newRow("8 bit without limit") << 0 << 1 << QSize(513, 512) << QSize() << false << true;
    // 600 * 600 * 4 = 1440000 bytes lies between 1 MiB and 2 MiB, so the same picture is refused
    // here and accepted in the next row.
    QTest::newRow("24 bit over 1 MiB") << 1 << 3 << QSize(600, 600) << QSize() << false << false;
    QTest::newRow("24 bit under 2 MiB") << 2 << 3 << QSize(600, 600) << QSize() << false << true;
    // Reduced while it is read, only the smaller picture is ever held.
    QTest::newRow("24 bit over 1 MiB, reduced") << 1 << 3 << QSize(600, 600) << QSize(300, 200) << false << true;
    // 600 * 500 * 4 = 1200000 bytes is still above the 1048576 allowed, while the 300 x 200 result
    // of the row before takes 240000.
    QTest::newRow("24 bit reduced, still over 1 MiB") << 1 << 3 << QSize(600, 600) << QSize(600, 500) << false
                                                      << false;
    // A pipe's data is held whole, however small the result.
    QTest::newRow("24 bit over 1 MiB, reduced from a pipe") << 1 << 3 << QSize(600, 600) << QSize(300, 200) << true
                                                            << false;
    QTest::newRow("24 bit under 2 MiB, reduced from a pipe") << 2 << 3 << QSize(600, 600) << QSize(300, 200) << true
                                                             << true;
}

// Solid pictures compress well, so the limit, not the data size, has to refuse them.
void TestPcx::allocationLimit()
{
    QFETCH(int, limitMiB);
    QFETCH(int, planes);
    QFETCH(QSize, size);
    QFETCH(QSize, scaledSize);
    QFETCH(bool, pipe);
    QFETCH(bool, accepted);

    const int w = size.width();
    // With one repeated value, up to 63 bytes share a two-byte run, so the file stays small even
    // for pictures that must be refused.
    const QByteArray raw(qsizetype(w) * planes * size.height(), char(0x40));
    const QByteArray file = pcxHeader(fields(8, planes, w, size.height(), w)) + pcxRle(raw);
    // The object needs a name to live until the function returns; an unnamed one would restore the
    // old limit at once.
    const AllocationLimit limit(limitMiB);
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    PipeDevice device(file);
    // The cast gives both branches the common type, a QIODevice pointer. Both devices are declared
    // before the reader and so outlive it.
    QImageReader reader(pipe ? static_cast<QIODevice *>(&device) : &buffer, "pcx");
    if (scaledSize.isValid())
        reader.setScaledSize(scaledSize);
    const QImage image = reader.read();
    QCOMPARE(!image.isNull(), accepted);
    if (accepted)
        QCOMPARE(image.size(), scaledSize.isValid() ? scaledSize : size);
}

void TestPcx::sizeFromHeader()
{
    PcxFields s = fields(8, 3, 300, 200, 300);
    // The window now runs from 100 to 399, which is 399 - 100 + 1 = 300 columns, so the width
    // cannot be taken from xMax alone.
    s.xMin = 100;
    s.xMax = 399;
    // No pixel data at all: the size must come from the header alone.
    QByteArray file = pcxHeader(s);
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "pcx");
    QVERIFY(reader.supportsOption(QImageIOHandler::Size));
    QVERIFY(reader.supportsOption(QImageIOHandler::ScaledSize));
    QCOMPARE(reader.size(), QSize(300, 200));
    QCOMPARE(reader.imageFormat(), QImage::Format_RGB32);
    // Asking for the size and format must leave the device at its start, so that the header can
    // still be read from there.
    QCOMPARE(buffer.pos(), qint64(0));
}

void TestPcx::scaledSize_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("planes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("scaledSize");
    QTest::addColumn<bool>("truncated"); // the data stops halfway down

    QTest::newRow("24 bit, an eighth") << 8 << 3 << QSize(96, 64) << QSize(12, 8) << false;
    QTest::newRow("24 bit, odd factors") << 8 << 3 << QSize(101, 67) << QSize(37, 23) << false;
    QTest::newRow("24 bit, nearly whole") << 8 << 3 << QSize(50, 40) << QSize(49, 39) << false;
    QTest::newRow("24 bit, rows only") << 8 << 3 << QSize(60, 40) << QSize(60, 7) << false;
    QTest::newRow("24 bit, to one pixel") << 8 << 3 << QSize(33, 17) << QSize(1, 1) << false;
    // Fewer columns but more rows: the requested size has to be met even though one direction
    // grows while the other shrinks.
    QTest::newRow("24 bit, narrower but taller") << 8 << 3 << QSize(40, 30) << QSize(13, 45) << false;
    QTest::newRow("24 bit, truncated") << 8 << 3 << QSize(64, 48) << QSize(20, 15) << true;
    QTest::newRow("32 bit with alpha") << 8 << 4 << QSize(50, 40) << QSize(17, 13) << false;
    QTest::newRow("32 bit, truncated") << 8 << 4 << QSize(50, 40) << QSize(17, 13) << true;
    QTest::newRow("8 bit palette") << 8 << 1 << QSize(90, 60) << QSize(31, 19) << false;
    QTest::newRow("8 bit palette, truncated") << 8 << 1 << QSize(90, 60) << QSize(31, 19) << true;
    QTest::newRow("4 bit") << 4 << 1 << QSize(70, 50) << QSize(23, 24) << false;
    QTest::newRow("4 planes") << 1 << 4 << QSize(64, 48) << QSize(21, 16) << false;
    QTest::newRow("3 planes") << 1 << 3 << QSize(64, 48) << QSize(30, 11) << false;
    QTest::newRow("cga") << 2 << 1 << QSize(61, 45) << QSize(20, 15) << false;
    QTest::newRow("mono") << 1 << 1 << QSize(80, 40) << QSize(27, 13) << false;
}

// Reduced as the rows come in, the picture must look as the whole one does after Qt's smooth
// scaling in 32 bits: the same area means, up to rounding.
void TestPcx::scaledSize()
{
    QFETCH(int, bits);
    QFETCH(int, planes);
    QFETCH(QSize, size);
    QFETCH(QSize, scaledSize);
    QFETCH(bool, truncated);

    const int w = size.width();
    const int h = size.height();
    const int bpl = (w * bits + 7) / 8;
    const QList<QRgb> palette = distinctColours(bits * planes <= 8 ? 1 << (bits * planes) : 256);
    QRandomGenerator rng(quint32(w * 31 + h));
    QImage source;
    if (bits == 8 && planes >= 3) {
        source = QImage(size, planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Noise on a gradient: every area mean differs from its neighbours'.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                source.setPixel(x, y, qRgba(int(rng.bounded(256)), (x * 255) / w, int(rng.bounded(256)),
                                            planes == 4 ? int(rng.bounded(256)) : 255));
    } else {
        const QList<QRgb> table = (bits == 1 && planes == 1) ? QList<QRgb> {qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                                              : palette;
        source = QImage(size, QImage::Format_Indexed8);
        source.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                source.setPixel(x, y, uint(rng.bounded(table.size())));
    }
    PcxFields s = fields(bits, planes, w, h, bpl);
    if (bits * planes <= 4)
        s.palette = palette;
    QByteArray rle = pcxRle(scanLines(source, bits, planes, bpl));
    // Half the RLE bytes are dropped, but an 8-bit file still gets its palette block afterwards,
    // so rows are missing while the colours are present.
    if (truncated)
        rle.truncate(rle.size() / 2);
    QByteArray file = pcxHeader(s) + rle;
    if (bits == 8 && planes == 1)
        file += vgaPaletteBlock(palette);

    // The reference comes from the plugin's own full-size decode, so this test judges the
    // reduction alone; layouts covers the decoding.
    const QImage whole = readPcx(file);
    QVERIFY(!whole.isNull());
    // In 32 bits: Qt would give a scaled palette picture a palette of its own, and a 1-bit one
    // no greys at all.
    const QImage expected = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "pcx");
    reader.setScaledSize(scaledSize);
    // size() goes on reporting the picture's own size after setScaledSize; the requested size
    // shows in the image that is read.
    QCOMPARE(reader.size(), size);
    const QImage reduced = reader.read();
    QVERIFY2(!reduced.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(reduced.size(), scaledSize);
    // Both sides are compared premultiplied, so the colour of a nearly transparent pixel weighs
    // little. Dividing by a small alpha would blow up rounding differences.
    const QImage actual = reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    QPoint at;
    for (int y = 0; y < scaledSize.height(); ++y)
        for (int x = 0; x < scaledSize.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            const int delta = std::max({qAbs(qRed(a) - qRed(e)), qAbs(qGreen(a) - qGreen(e)),
                                        qAbs(qBlue(a) - qBlue(e)), qAbs(qAlpha(a) - qAlpha(e))});
            if (delta > worst) {
                worst = delta;
                at = QPoint(x, y);
            }
        }
    // Each channel may be off by 2 for rounding. The message names the first pixel with the
    // largest difference.
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1 at %2,%3").arg(worst).arg(at.x()).arg(at.y())));
}

void TestPcx::resolution()
{
    PcxFields s = fields(8, 1, 2, 2, 2);
    s.hDpi = 300;
    s.vDpi = 150;
    const QImage image = readPcx(pcxHeader(s) + pcxRle(literalGreyRows(2, 2)));
    QVERIFY(!image.isNull());
    // Dots per inch become dots per metre by dividing by 0.0254, so 300 gives 11811.02. 150 gives
    // 5905.51, and the expected 5906 shows that the value is rounded, not cut.
    QCOMPARE(image.dotsPerMeterX(), 11811);
    QCOMPARE(image.dotsPerMeterY(), 5906);
}

void TestPcx::fuzzFindings_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(TAVREL_PCX_FUZZ_FINDINGS));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // A missing folder lists no files either, so it fails here and does not leave the test without
    // rows.
    QVERIFY(!files.isEmpty());
    for (const QString &name : files)
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

// Inputs the fuzzer once broke the decoder with: they must decode or fail cleanly,
// from a file and from a pipe.
void TestPcx::fuzzFindings()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QImageReader fromFile(path, "pcx");
    const QImage a = fromFile.read();
    PipeDevice pipe(bytes);
    QImageReader fromPipe(&pipe, "pcx");
    const QImage b = fromPipe.read();
    // Success is not required, but both ways of reading must agree: either both fail or both give
    // the same picture.
    QCOMPARE(a.isNull(), b.isNull());
    if (!a.isNull())
        QCOMPARE(a, b);
}

// Written out in place of QTEST_MAIN because the library paths have to be cleared before the
// application object exists. qExec returns the number of failures, which becomes the exit code, so
// 0 means success.
int main(int argc, char **argv)
{
    // No plugin folder: a PCX plugin installed in Qt's own would answer for "pcx" before the
    // linked-in reader.
    QCoreApplication::setLibraryPaths({});
    QCoreApplication app(argc, argv);
    TestPcx test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pcx.moc"
