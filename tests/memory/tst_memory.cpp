// Files that declare more than the allocation limit lets a decode hold are refused before decoding;
// the same sizes in a form that decodes within it still show.
#include "tests/support/CraftedPictures.h"
#include "tests/support/MainWindowFixture.h"

#include "app/picture/PictureService.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

class TestMemory : public QObject
{
    Q_OBJECT

private slots:
    // Rows reuse names such as p.jpg in one folder, so a picture kept from an earlier row must not
    // answer for the next.
    void init() { rt::PictureService::ClearCache(); }
    // Runs after a failed row too, so its limit does not reach the next test.
    void cleanup() { QImageReader::setAllocationLimit(savedLimit_); }

    void decodeWithinTheAllocationLimit_data();
    void decodeWithinTheAllocationLimit();
    void everySizeWithinTheAllocationLimit_data();
    void everySizeWithinTheAllocationLimit();
    void viewShowsItsLineForARefusedBomb();

private:
    // Read when the test object is built, before any row sets a limit of its own.
    const int savedLimit_ = QImageReader::allocationLimit();
    QTemporaryDir folder_;
};

void TestMemory::decodeWithinTheAllocationLimit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("shows");
    const QSize view(200, 150);
    const QList<int> grey = {0x11}, ycc = {0x11, 0x11, 0x11}, subsampled = {0x22, 0x11, 0x11};

    // 4000 x 4000 greyscale: 250,000 blocks, 32 MB of coefficients, 1 MB decoded at 1/8.
    QTest::newRow("progressive, coefficients over the limit")
        << "p.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Progressive) << 16 << view << false;
    QTest::newRow("progressive, coefficients within the limit")
        << "p.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Progressive) << 40 << view << true;
    QTest::newRow("baseline of the same size streams")
        << "b.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Baseline) << 16 << view << true;
    QTest::newRow("progressive whose data stops at once holds as much")
        << "p.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Progressive, 10) << 16 << view << false;
    // Three components: 96 MB of coefficients at full sampling, 48 MB at 4:2:0.
    QTest::newRow("one scan per component, over the limit")
        << "m.jpg" << CraftedJpeg(4000, 4000, ycc, JpegCoding::OneScanPerComponent) << 64 << view << false;
    QTest::newRow("the same components interleaved stream")
        << "i.jpg" << CraftedJpeg(4000, 4000, ycc, JpegCoding::Baseline) << 64 << view << true;
    QTest::newRow("progressive 4:4:4 over the limit")
        << "p444.jpg" << CraftedJpeg(4000, 4000, ycc, JpegCoding::Progressive) << 64 << view << false;
    QTest::newRow("progressive 4:2:0 within it")
        << "p420.jpg" << CraftedJpeg(4000, 4000, subsampled, JpegCoding::Progressive) << 64 << view << true;
    // A bound past every DCT step: 2000 x 2000 is decoded whole, 15.3 MiB, and copied at the bound,
    // 13.8 MiB more.
    QTest::newRow("decoded whole, with its copy at the bound over the limit")
        << "w.jpg" << CraftedJpeg(2000, 2000, grey, JpegCoding::Baseline) << 20 << QSize(1900, 1900) << false;
    QTest::newRow("decoded whole with its copy within the limit")
        << "w.jpg" << CraftedJpeg(2000, 2000, grey, JpegCoding::Baseline) << 30 << QSize(1900, 1900) << true;
    // Reduced by a half in the DCT, to 2000 x 2000, which covers the bound: 15.3 MiB, no copy.
    QTest::newRow("at a half, over the limit")
        << "h2.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Baseline) << 15 << QSize(1900, 1900) << false;
    QTest::newRow("at a half, within the limit")
        << "h2.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Baseline) << 16 << QSize(1900, 1900) << true;
    // An odd size halves to 2001 x 2001, copied at the 2000 x 2000 asked of the decoder: 30.5 MiB.
    QTest::newRow("at a half with its copy, over the limit")
        << "h3.jpg" << CraftedJpeg(4001, 4001, grey, JpegCoding::Baseline) << 20 << QSize(1900, 1900) << false;
    QTest::newRow("at a half with its copy, within the limit")
        << "h3.jpg" << CraftedJpeg(4001, 4001, grey, JpegCoding::Baseline) << 31 << QSize(1900, 1900) << true;
    QTest::newRow("baseline at full size over the limit")
        << "b.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Baseline) << 40 << QSize() << false;
    QTest::newRow("frame header with no scan")
        << "h.jpg" << CraftedJpeg(4000, 4000, grey, JpegCoding::Baseline).left(124) << 40 << view << false;
    // Readers that cannot reduce decode the stored size: 4000 x 4000 is 64 MB.
    QTest::newRow("PNG named .jpg over the limit") << "png.jpg" << CraftedPng(4000, 4000, 4) << 48 << view << false;
    QTest::newRow("PNG named .jpg within it") << "png.jpg" << CraftedPng(2000, 2000, 2000) << 48 << view << true;
    QTest::newRow("GIF screen over the limit") << "s.gif" << CraftedGif(4000, 4000) << 48 << view << false;
    QTest::newRow("GIF screen within it") << "s.gif" << CraftedGif(4000, 4000) << 80 << view << true;
    QTest::newRow("BMP over the limit") << "r.bmp" << CraftedBmp(4000, 4000, 1000) << 48 << view << false;
    // PCX reduces row by row: only the reduced picture is held.
    QTest::newRow("PCX reduced within the limit") << "r.pcx" << CraftedPcx(2000, 2000, 2000) << 8 << view << true;
    QTest::newRow("PCX at full size over it") << "r.pcx" << CraftedPcx(2000, 2000, 2000) << 8 << QSize() << false;
    QTest::newRow("icon of many entries") << "many.ico" << CraftedIco(65535, CraftedPng(64, 64, 64)) << 48
                                          << view << true;
}

void TestMemory::decodeWithinTheAllocationLimit()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, limitMiB);
    QFETCH(QSize, bound);
    QFETCH(bool, shows);
    const QString path = folder_.filePath(name);
    QFile file(path);
    // Truncate matters because a longer file of the same name may remain from an earlier row.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing flushes the bytes to disk before Decode opens the path.
    file.close();
    QImageReader::setAllocationLimit(limitMiB);
    const QImage image = rt::PictureService::Decode(path, bound);
    QCOMPARE(!image.isNull(), shows);
    // The result must fill the bound exactly: a square picture comes back as 200 x 150. Without a
    // bound there is no size to compare.
    if (shows && bound.isValid())
        QCOMPARE(image.size(), bound);
}

void TestMemory::everySizeWithinTheAllocationLimit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<int>("sizes");
    const QList<int> grey = {0x11};

    // Every size is read whole. 4000 x 4000 greyscale: 64 MB counted at 32 bits a pixel, within the
    // limit Qt's reader applies to the picture, and 32 MB of coefficients on top.
    QTest::newRow("progressive JPEG whose coefficients pass the limit")
        << CraftedJpeg(4000, 4000, grey, JpegCoding::Progressive) << 80 << 0;
    QTest::newRow("progressive JPEG within it") << CraftedJpeg(4000, 4000, grey, JpegCoding::Progressive) << 100 << 1;
    // Each size, 256 x 256, takes 256 KiB, and the sizes read before stay held.
    QTest::newRow("icon whose sizes together pass the limit keeps those within it")
        << CraftedIco(64, CraftedPng(256, 256, 256)) << 1 << 4;
    QTest::newRow("icon within the limit keeps every size") << CraftedIco(8, CraftedPng(256, 256, 256)) << 4 << 8;
}

// A window icon reads every size its file holds, and is weighed as the picture view's decodes are.
void TestMemory::everySizeWithinTheAllocationLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limitMiB);
    QFETCH(int, sizes);
    const QString path = folder_.filePath(QStringLiteral("icon.ico"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QImageReader::setAllocationLimit(limitMiB);
    QCOMPARE(rt::PictureService::DecodeEverySize(path).size(), sizes);
}

void TestMemory::viewShowsItsLineForARefusedBomb()
{
    testsupport::MainWindowFixture viewer({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    Form1& form = *viewer.form;
    // Waits for background loads before b.jpg is overwritten, so that none reads it half written.
    rt::PictureService::WaitForPrefetches();
    // 44000 x 44000 progressive greyscale: 3.9 GB of coefficients, in a file of a few hundred bytes.
    QFile bomb(viewer.folder.SamplePath() + QStringLiteral("/b.jpg"));
    QVERIFY(bomb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 5500 x 5500 blocks of 128 bytes make the 3.9 GB.
    const QByteArray bytes = CraftedJpeg(44000, 44000, {0x11}, JpegCoding::Progressive, 100);
    QCOMPARE(bomb.write(bytes), bytes.size());
    bomb.close();
    form.File1->SetListIndex(1);
    QCOMPARE(viewer.ShownName(), QStringLiteral("b.jpg"));
    QVERIFY(!form.Image1->ShowsPicture());
    const QImage drawn = form.Image1->grab().toImage();
    // Takes the corner pixel as background, so the line must not reach the corner. Any pixel of
    // another colour then counts as lettering, whatever the text says.
    const QRgb background = drawn.pixel(0, 0);
    bool lettered = false;
    for (int y = 0; y < drawn.height() && !lettered; ++y)
        for (int x = 0; x < drawn.width() && !lettered; ++x)
            lettered = drawn.pixel(x, y) != background;
    QVERIFY2(lettered, "the view does not draw its line for a picture it cannot show");
}

// The second test shows a real form, so a full QApplication is needed.
QTEST_MAIN(TestMemory)
#include "tst_memory.moc"
