// Loads the PCX reader as a run-time plugin from the build tree, the way any Qt 6
// program picks it up once installed; nothing of it is linked in.

#include "pcx_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTest>

class TestPcxShared : public QObject
{
    Q_OBJECT

private slots:
    void metaData();
    void readsThroughPlugin();
};

void TestPcxShared::metaData()
{
    QPluginLoader loader(QStringLiteral(TAVREL_PCX_PLUGIN_FILE));
    const QJsonObject meta = loader.metaData().value(QLatin1String("MetaData")).toObject();
    QCOMPARE(meta.value(QLatin1String("Keys")).toArray(), QJsonArray {QStringLiteral("pcx")});
    const QJsonArray mime = meta.value(QLatin1String("MimeTypes")).toArray();
    QVERIFY(mime.contains(QStringLiteral("image/x-pcx")));
    QVERIFY(mime.contains(QStringLiteral("image/vnd.zbrush.pcx")));
}

void TestPcxShared::readsThroughPlugin()
{
    QVERIFY(QImageReader::supportedImageFormats().contains("pcx"));

    PcxFields s;
    s.bits = 8;
    s.planes = 3;
    s.xMax = 2;
    s.yMax = 1;
    s.bytesPerLine = 3;
    // Per scan line: the red, green and blue planes.
    const QByteArray raw = QByteArray::fromHex("ff0010"
                                               "00ff20"
                                               "0000c0"
                                               "808080"
                                               "404040"
                                               "c1c2c3");
    QBuffer buffer;
    buffer.setData(pcxHeader(s) + pcxRle(raw));
    buffer.open(QIODevice::ReadOnly);
    // No format given: the plugin must recognise the data by content.
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), QByteArray("pcx"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.pixel(0, 0), qRgb(0xff, 0x00, 0x00));
    QCOMPARE(image.pixel(1, 0), qRgb(0x00, 0xff, 0x00));
    QCOMPARE(image.pixel(2, 0), qRgb(0x10, 0x20, 0xc0));
    QCOMPARE(image.pixel(2, 1), qRgb(0x80, 0x40, 0xc3));
}

int main(int argc, char **argv)
{
    // Only the build's plugin folder: a PCX reader installed elsewhere must not answer.
    QCoreApplication::setLibraryPaths({QStringLiteral(TAVREL_PCX_PLUGIN_ROOT)});
    QCoreApplication app(argc, argv);
    TestPcxShared test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pcx_shared.moc"
