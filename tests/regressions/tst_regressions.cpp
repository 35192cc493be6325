// The fuzzers' inputs kept as fixtures: what they found, through the picture service as the view
// decodes it, and inputs larger than one read block, which must decode from a file exactly as from
// memory, and to the pixels recorded for them.
#include "tests/support/LargeInputs.h"

#include "app/picture/imageformats/pcx/pcx_p.h"
#include "app/picture/PictureService.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

// SHA-256 of a picture's pixels as premultiplied ARGB, the format the view paints, row after row
// in the machine's byte order (blue, green, red, alpha); empty for no picture.
QByteArray pixelDigest(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < pixels.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4));
    return hash.result().toHex();
}

const QSize ViewSize(320, 240);

struct Shown
{
    const char* name;
    QSize bound;
    QSize size;
    const char* digest;
};

// What the large inputs show as, recorded once and checked then against decoders other than ours:
// each lossless file's whole picture is the picture it was made from, which Pillow (or, for the
// 4-bit and the 32-bit PCX, which Pillow does not read, a few lines of Python written from the
// format's description) reads back from the file; a PCX at the view's size is the mean of the
// source area each pixel covers, worked out in Python with whole numbers; the JPEGs are djpeg's
// (-dct int, -scale 4/8 at the view's size), and the JPEG of zero blocks is grey, 0x808080. Qt's
// own scaling of the other formats to the view's size is held to a decode from memory above.
const Shown LargeInputsShown[] = {
    {"noise-24bit.bmp", QSize(), QSize(420, 300), "f76241223d0e9665a774ecf99ad40af4467347fe3e07520573b8ec714c90e5d2"},
    {"noise.png", QSize(), QSize(400, 300), "619add692590b2790c11c10be01cb9bb00496517e4f6a3c98fc78b3e04ec42e4"},
    {"noise-baseline.jpg", QSize(), QSize(640, 480), "3ddbdbf2065fc814ce3fa2ddb2f193e572c6663567c8219477938f1da763bbd6"},
    {"noise-baseline.jpg", ViewSize, QSize(320, 240), "69cd683b03342a2e8cc3db5338109892354f7b567e0596dadf45eedbd7f61b8d"},
    {"noise-progressive.jpg", QSize(), QSize(640, 480), "924cc553ac25b9f85cfe8bc3715cb32ad6e3fc9729f3f932075a45089b3cf021"},
    {"noise-progressive.jpg", ViewSize, QSize(320, 240), "f150ba293c535c6b05ab534a66b2bd74676c895f22e14efb9a7c380d89e014b7"},
    {"noise-256.ico", QSize(), QSize(256, 256), "3092cb28ccee2a0764f5850b1e1418508297ded7150218c6aa9c2f164302d536"},
    {"zero-runs-2000.pcx", QSize(), QSize(2000, 2000), "7fad62c3a581c6f970c5f650603eb91dcb5daee535401d0d8a31123a51c1e373"},
    {"zero-runs-2000.pcx", ViewSize, QSize(320, 240), "4d856b7a9008759aff68a0d1cde95b895fb952761719549f339d00d6eda9f543"},
    {"noise-mono.pcx", QSize(), QSize(2001, 1400), "7430a78b6cb4f9d34b75177fad8816b5c5864963175c5618728e59f376b2dcaf"},
    {"noise-mono.pcx", ViewSize, QSize(320, 240), "36b795f82564f09d853db7df2013a6916b85e6d66619d4f3d023b703ae4d79e2"},
    {"noise-ega-16.pcx", QSize(), QSize(1209, 600), "3ae11f51a3e95335db79b519a90416718e37eb2079e0b41d4b87bcc0c2ab1645"},
    {"noise-ega-16.pcx", ViewSize, QSize(320, 240), "95bc24f32d9a851f9369406596bbd738ad6e9d49db7c48ba030c42cd71d4e3c6"},
    {"noise-nibbles-16.pcx", QSize(), QSize(1001, 900), "14fe5d5e0071e2f3daff104a3eae773a719937f7bbff182b99404cc705806b1e"},
    {"noise-nibbles-16.pcx", ViewSize, QSize(320, 240), "f778e75de08427694bcd8b35c6c5c9a6042319a01731bd393b83842125a8f3ce"},
    {"runs-vga-256.pcx", QSize(), QSize(1279, 960), "d20a75fd80cc50f2478d8a9783d8935f0deef94a417bd2b302b381f08f4512da"},
    {"runs-vga-256.pcx", ViewSize, QSize(320, 240), "2195e7ca79e40744d7f33be0ecc70e84c812415ecbffb6bcd75e8369f6416b52"},
    {"noise-24bit.pcx", QSize(), QSize(420, 300), "37153c80242e8bd370ab3202602b3414447955ec4adf73a8b043f6cdb55502c4"},
    {"noise-24bit.pcx", ViewSize, QSize(320, 240), "5a2264dfa2653fdb8a6dc5b9edbe9465f5f83346268cfa7053fe4dec6793bce0"},
    {"noise-32bit-raw.pcx", QSize(), QSize(330, 200), "6e2d4687eb530989c77e62667862a86d8c69307e85b080e2f8fc5721e82a5929"},
    {"noise-32bit-raw.pcx", ViewSize, QSize(320, 200), "81bda4b24990540f35cece9b4249c4d3d1fc3c35538979efdf21b08376255980"},
    {"zero-blocks-12000.jpg", ViewSize, QSize(320, 240), "b5721aef62d5a2c1d4864380cd1396f9c52d0e8c0eef53221d1dda75ff92a19b"},
};

} // namespace

class TestRegressions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so two rows naming the same file both start with an
    // emptied cache.
    void init() { rt::PictureService::ClearCache(); }

    void findingsShowTheirPixels_data();
    void findingsShowTheirPixels();
    void largeInputsDecodeFromAFileAsFromMemory_data();
    void largeInputsDecodeFromAFileAsFromMemory();
    void largeInputsShowTheirPixels_data();
    void largeInputsShowTheirPixels();

private:
    QString written(const QString& name, const QByteArray& bytes);

    QTemporaryDir folder_;
};

QString TestRegressions::written(const QString& name, const QByteArray& bytes)
{
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestRegressions::findingsShowTheirPixels_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    for (const char* root : {TAVREL_PCX_FINDINGS}) {
        const QDir folder(QString::fromUtf8(root));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QTest::newRow(qPrintable(name + QStringLiteral(" at the view's size"))) << folder.filePath(name)
                                                                                  << ViewSize;
            QTest::newRow(qPrintable(name + QStringLiteral(" at full size"))) << folder.filePath(name) << QSize();
        }
    }
}

// Every finding has its picture recorded, none for a file the reader refuses: the first is a PCX
// header with no pixel data after it; the second one line of 256 pixels in two 1-bit planes of 256
// bytes each, cut short in the second plane, the rest zeros, in the first four EGA colours that a
// file with a blank palette gets. That is its decode by a few lines of Python written from the
// format's description; Pillow puts the second plane 32 bytes in, trusting the width over the
// file's bytes per line.
void TestRegressions::findingsShowTheirPixels()
{
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    const QHash<QString, QPair<QSize, QByteArray>> shown = {
        {QStringLiteral("pcx_fuzz-crash-01485ecaa3f223fa9eb3a61850d19e99e49377e5.pcx"), {QSize(), QByteArray()}},
        {QStringLiteral("pcx_fuzz-crash-15a19f27a145f7124e34564384e85502c7cf5469.pcx"),
         {QSize(256, 1), "5a144599fe2a7eec5112db56372825e6051d950d377a8be2f13b39fab23d6f18"}},
    };
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(shown.contains(name), "a finding with no picture recorded");
    const QImage image = rt::PictureService::Decode(path, bound);
    QCOMPARE(image.isNull(), shown.value(name).second.isEmpty());
    if (!image.isNull())
        QCOMPARE(image.size(), shown.value(name).first);
    QCOMPARE(pixelDigest(image), shown.value(name).second);
}

void TestRegressions::largeInputsDecodeFromAFileAsFromMemory_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    for (const auto& [name, bytes] : testsupport::LargeInputs())
        QTest::newRow(qPrintable(name)) << name << bytes;
}

void TestRegressions::largeInputsDecodeFromAFileAsFromMemory()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QVERIFY(bytes.size() > 256 * 1024);
    const QString path = written(name, bytes);
    QVERIFY(!path.isEmpty());

    const QImage fromFile = rt::PictureService::Decode(path, ViewSize);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    // A PCX plugin in Qt's folder would answer for the data before the linked-in reader.
    if (PcxHandler::canRead(&buffer))
        reader.setFormat(PcxBuiltInFormat);
    reader.setAutoTransform(true);
    reader.setScaledSize(reader.size().boundedTo(ViewSize));
    const QImage fromMemory = reader.read();
    QVERIFY2(!fromMemory.isNull(), qPrintable(reader.errorString()));
    QVERIFY(!fromFile.isNull());
    QCOMPARE(fromFile.size(), fromMemory.size());
    QCOMPARE(fromFile.convertToFormat(QImage::Format_ARGB32), fromMemory.convertToFormat(QImage::Format_ARGB32));
}

void TestRegressions::largeInputsShowTheirPixels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("digest");
    QHash<QString, QByteArray> inputs;
    for (const auto& [name, bytes] : testsupport::LargeInputs())
        inputs.insert(name, bytes);
    for (const Shown& shown : LargeInputsShown) {
        const QString name = QString::fromLatin1(shown.name);
        QTest::newRow(qPrintable(name + (shown.bound.isValid() ? QStringLiteral(" at the view's size")
                                                               : QStringLiteral(" at full size"))))
            << name << inputs.value(name) << shown.bound << shown.size << QByteArray(shown.digest);
    }
}

void TestRegressions::largeInputsShowTheirPixels()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, bound);
    QFETCH(QSize, size);
    QFETCH(QByteArray, digest);
    QVERIFY(!bytes.isEmpty());
    const QString path = written(name, bytes);
    QVERIFY(!path.isEmpty());
    const QImage image = rt::PictureService::Decode(path, bound);
    QCOMPARE(image.size(), size);
    QCOMPARE(pixelDigest(image), digest);
}

QTEST_MAIN(TestRegressions)
#include "tst_regressions.moc"
