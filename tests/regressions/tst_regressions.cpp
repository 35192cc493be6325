// The fuzzers' inputs kept as fixtures: what they found, through the picture service as the view
// decodes it, and inputs larger than one read block, which must decode from a file exactly as from
// memory.
#include "tests/support/LargeInputs.h"

#include "app/runtime/PictureService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

class TestRegressions : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so two rows naming the same file both start with an
    // emptied cache.
    void init() { rt::PictureService::ClearCache(); }

    void findingsDecodeOrFailCleanly_data();
    void findingsDecodeOrFailCleanly();
    void largeInputsDecodeFromAFileAsFromMemory_data();
    void largeInputsDecodeFromAFileAsFromMemory();

private:
    QTemporaryDir folder_;
};

void TestRegressions::findingsDecodeOrFailCleanly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("bound");
    // The macro is expanded inside the braces, so it may give several folders separated by commas.
    for (const char* root : {TAVREL_PCX_FINDINGS}) {
        const QDir folder(QString::fromUtf8(root));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QTest::newRow(qPrintable(name + QStringLiteral(" at the view's size"))) << folder.filePath(name)
                                                                                  << QSize(320, 240);
            // An invalid size stands for no bound, and the test then expects the picture's full
            // size.
            QTest::newRow(qPrintable(name + QStringLiteral(" at full size"))) << folder.filePath(name) << QSize();
        }
    }
}

void TestRegressions::findingsDecodeOrFailCleanly()
{
    QFETCH(QString, path);
    QFETCH(QSize, bound);
    QSize fullSize;
    const QImage image = rt::PictureService::Decode(path, bound, &fullSize);
    // A refused input passes: a null image ends the row here, before any size is looked at.
    if (image.isNull())
        return;
    QVERIFY(fullSize.isValid());
    // boundedTo cuts width and height separately and does not keep the ratio: 1000x100 within
    // 320x240 gives 320x100.
    if (bound.isValid())
        QCOMPARE(image.size(), fullSize.boundedTo(bound));
    else
        QCOMPARE(image.size(), fullSize);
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
    // An input of 262144 bytes or fewer fails the row.
    QVERIFY(bytes.size() > 256 * 1024);
    const QString path = folder_.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing flushes the written bytes, so Decode, which opens the file by its path, finds it
    // whole.
    file.close();

    const QSize bound(320, 240);
    const QImage fromFile = rt::PictureService::Decode(path, bound);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The scaled size has to be set before read(), with the same bound that Decode was given.
    reader.setScaledSize(reader.size().boundedTo(bound));
    const QImage fromMemory = reader.read();
    QVERIFY2(!fromMemory.isNull(), qPrintable(reader.errorString()));
    QVERIFY(!fromFile.isNull());
    QCOMPARE(fromFile.size(), fromMemory.size());
    // One common format makes this a comparison of pixels, whatever format either decoder
    // returned.
    QCOMPARE(fromFile.convertToFormat(QImage::Format_ARGB32), fromMemory.convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestRegressions)
#include "tst_regressions.moc"
