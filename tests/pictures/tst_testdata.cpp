// Every file of the peer decoder suites through the picture service: none may crash, hang or run
// away with memory, and where Qt's own reader meets a suite's expectation the service must too.
#include "tests/colour/ColourCompare.h"
#include "tests/pictures/Manifest.h"

#include "app/picture/decode/JpegHeader.h"
#include "app/picture/PictureService.h"

#include <QDirIterator>
#include <QHash>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

enum class Pin { Nothing, Decodes, Refused };

// The largest difference of one channel between two pictures of one size, fully transparent pixels
// counting as equal whatever colour they hold; -1 when the sizes differ.
int maxDelta(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return -1;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(p[x]) == 0 && qAlpha(q[x]) == 0)
                continue;
            worst = std::max({worst, qAbs(qRed(p[x]) - qRed(q[x])), qAbs(qGreen(p[x]) - qGreen(q[x])),
                          qAbs(qBlue(p[x]) - qBlue(q[x])), qAbs(qAlpha(p[x]) - qAlpha(q[x]))});
        }
    }
    return worst;
}

// References are pictures Qt reads, or raw RGBA at the size of the decoded picture.
QImage readReference(const QString& path, const QSize& size)
{
    if (!path.endsWith(QLatin1String(".rgba")))
        return QImage(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray pixels = file.readAll();
    if (pixels.size() != qsizetype(size.width()) * size.height() * 4)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), size.width(), size.height(),
                  size.width() * 4, QImage::Format_RGBA8888)
        .copy();
}

bool isIcon(const QString& path)
{
    const QByteArray format = QImageReader(path).format();
    return format == "ico" || format == "cur";
}

bool isCmykJpeg(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && rt::ReadJpegHeader(&file).components == 4;
}

} // namespace

Q_DECLARE_METATYPE(Pin)

class TestTestdata : public QObject
{
    Q_OBJECT

private slots:
    void init() { rt::PictureService::ClearCache(); }
    void everyFile_data();
    void everyFile();
};

void TestTestdata::everyFile_data()
{
    const QString root = QStringLiteral(TAVREL_TESTDATA);
    if (!QFileInfo(root).isDir())
        QSKIP("The peer decoder suites are not beside the checkout");
    QHash<QString, manifest::Row> rows;
    for (QDirIterator it(root, {QStringLiteral("MANIFEST.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        for (const manifest::Row& row : manifest::Read(it.next()))
            rows.insert(row.file, row);
    }
    // A parser that lost the tables would leave only the crash checks.
    QVERIFY2(rows.size() > 400, qPrintable(QString::number(rows.size())));

    QTest::addColumn<QString>("path");
    QTest::addColumn<Pin>("pin");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("atLeast");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("tolerance");

    QStringList files;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    files.sort();
    for (const QString& file : files) {
        const manifest::Row row = rows.value(file);
        Pin pin = Pin::Nothing;
        // PCX is our own reader's, which its own tests hold to the suites; Qt has none.
        if (row.observed && QImageReader(file).format() != "pcx") {
            if (row.qtDecodes && row.expectation != manifest::Expectation::Reject)
                pin = Pin::Decodes;
            else if (!row.qtDecodes && row.expectation != manifest::Expectation::Decode)
                pin = Pin::Refused;
        }
        // The view shows an icon's largest image where Qt's reader starts at the first.
        const bool atLeast = row.qtImages > 1 && isIcon(file);
        QTest::newRow(qPrintable(QDir(root).relativeFilePath(file)))
            << file << pin << row.qtSize << atLeast << row.exactReference << row.tolerance;
    }
}

void TestTestdata::everyFile()
{
    QFETCH(QString, path);
    QFETCH(Pin, pin);
    QFETCH(QSize, size);
    QFETCH(bool, atLeast);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);

    QSize fullSize;
    const QImage full = rt::PictureService::Decode(path, QSize(), &fullSize);
    const QSize bound(64, 48);
    const QImage scaled = rt::PictureService::Decode(path, bound);
    if (!full.isNull()) {
        QCOMPARE(fullSize, full.size());
        QVERIFY2(!scaled.isNull(), "decodes at full size but not scaled");
        QCOMPARE(scaled.size(), full.size().boundedTo(bound));
    }

    switch (pin) {
    case Pin::Nothing:
        return;
    case Pin::Refused:
        QVERIFY2(full.isNull(), qPrintable(QStringLiteral("decodes %1x%2").arg(full.width()).arg(full.height())));
        return;
    case Pin::Decodes:
        break;
    }
    QVERIFY2(!full.isNull(), "Qt's reader decodes it");
    if (atLeast)
        QVERIFY(qint64(full.width()) * full.height() >= qint64(size.width()) * size.height());
    else
        QCOMPARE(full.size(), size);
    if (reference.isEmpty())
        return;
    // The suites' references of CMYK JPEGs are naive inversions, which the viewer replaces with a
    // conversion through a CMYK profile; such files are held to LittleCMS's own tool instead, where
    // it converts them (it gives up on a truncated file).
    if (isCmykJpeg(path)) {
        QTemporaryDir folder;
        const QImage converted = colourtest::ConvertedByJpgicc(
            path, {QStringLiteral("-t0"), QStringLiteral("-i/usr/share/color/icc/ghostscript/default_cmyk.icc")},
            folder.filePath(QStringLiteral("converted.jpg")));
        if (converted.isNull())
            return;
        const colourtest::Difference difference = colourtest::Compare(full, converted);
        QVERIFY2(difference.mean < 1 && difference.percentile99 < 3, qPrintable(difference.text()));
        return;
    }
    const QImage expected = readReference(reference, full.size());
    QVERIFY2(!expected.isNull(), qPrintable(reference));
    if (atLeast && expected.size() != full.size())
        return;
    // Qt's BMP reader leaves the pixels an RLE delta skips uninitialised, so they match the "colour 0"
    // or "background" renderings only by chance.
    if (reference.endsWith(QLatin1String("-0.png")) || reference.endsWith(QLatin1String("-b.png")))
        return;
    const int delta = maxDelta(full, expected);
    QVERIFY2(delta >= 0 && delta <= tolerance,
             qPrintable(QStringLiteral("%1: max delta %2").arg(QFileInfo(reference).fileName()).arg(delta)));
}

QTEST_MAIN(TestTestdata)
#include "tst_testdata.moc"
