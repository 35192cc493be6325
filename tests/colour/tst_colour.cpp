/*
 * Checks the viewer's colour conversion, through PictureService::Decode and Colour::Convert,
 * against pictures converted by Little CMS's jpgicc tool or drawn from a known original. A
 * separate program fills one temporary folder with fixtures before the first test, and the tests
 * take their pictures from there and name their jpgicc files in it. Converted pictures are judged
 * by the mean and the 99th percentile of their differences, while pictures that must stay
 * untouched are compared exactly. Several tests also measure a wrong result, so that a pass cannot
 * come from a fixture on which conversion makes no difference.
 */
#include "tests/colour/ColourCompare.h"

#include "app/picture/colour/ColourManagement.h"
#include "app/picture/PictureService.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

using colourtest::Compare;
using colourtest::ConvertedByJpgicc;

namespace {

// File names are appended to this directly, so the trailing slash has to stay.
const QString GhostscriptProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");

// Gives Qt's own decoding as RGB32, one format for all comparisons, or a null image when Qt cannot
// read the file.
QImage plainRead(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    // The stored values alone: the viewer converts colours itself and tags its pictures with no space.
    image.setColorSpace(QColorSpace());
    return image;
}

// An unopened file gives an empty array, which the conversion tests also pass to mean "no
// profile". A test that depends on the profile's content has to check for emptiness itself.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each `_data` slot before the slot of the same name and then calls that slot once
// per row. The fixture folder is made once and shared by all rows, so a test must not overwrite a
// fixture; the files named as jpgicc results have names of their own.
class ColourTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void matchesLittleCmsTool_data();
    void matchesLittleCmsTool();
    void scaledCmykMatchesLittleCmsTool_data();
    void scaledCmykMatchesLittleCmsTool();
    void shownAsStored_data();
    void shownAsStored();
    void bmpEmbeddedProfile();
    void unusableProfilesLeaveThePicture_data();
    void unusableProfilesLeaveThePicture();
    void convertsIntoTheTarget();
    void displayWithARaisedBlack();

private:
    QString fixture(const QString& name) const { return folder_.filePath(name); }

    QTemporaryDir folder_;
};

void ColourTest::initTestCase()
{
    QVERIFY(folder_.isValid());
    QProcess maker;
    maker.start(QStringLiteral(TAVREL_FIXTURE_MAKER), {folder_.path()});
    // A maker that cannot be started also makes waitForFinished return false, so one check covers
    // a missing program, a run over 60 seconds and a failing exit code. Without the fixtures the
    // remaining tests are meaningless, and a failure here makes Qt Test skip them.
    QVERIFY2(maker.waitForFinished(60000) && maker.exitCode() == 0, maker.readAllStandardError().constData());
}

void ColourTest::init()
{
    // Runs before every row. The same files are decoded again by several rows, for example
    // cmyk.jpg whole, at 16 x 12 and at 30 x 20, and a picture kept from an earlier row must not
    // answer for the decoding under test.
    rt::PictureService::ClearCache();
}

// Rendering intent: perceptual where the profile has a perceptual table, else relative
// colorimetric with black point compensation.
void ColourTest::matchesLittleCmsTool_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("flags");
    const QStringList relative {QStringLiteral("-t1"), QStringLiteral("-b")};
    const QStringList perceptual {QStringLiteral("-t0")};
    // jpgicc takes the option and its path as one argument, hence the joined string. It names the
    // input profile for CMYK files that carry none.
    const QStringList swop {QStringLiteral("-t0"), QStringLiteral("-i") + GhostscriptProfiles + "default_cmyk.icc"};
    QTest::newRow("sRGB") << "srgb.jpg" << relative;
    QTest::newRow("Adobe RGB (1998)") << "adobe-rgb.jpg" << relative;
    QTest::newRow("Display P3") << "display-p3.jpg" << relative;
    QTest::newRow("ProPhoto") << "prophoto.jpg" << relative;
    QTest::newRow("raised black point") << "raised-black.jpg" << relative;
    QTest::newRow("tables only") << "lut-based.jpg" << perceptual;
    QTest::newRow("CMYK with its profile") << "cmyk-profile.jpg" << perceptual;
    QTest::newRow("CMYK without a profile") << "cmyk.jpg" << swop;
    QTest::newRow("YCCK without a profile") << "ycck.jpg" << swop;
    QTest::newRow("grey with its profile") << "grey-profile.jpg" << relative;
}

void ColourTest::matchesLittleCmsTool()
{
    QFETCH(QString, name);
    QFETCH(QStringList, flags);
    // reference.jpg is overwritten by each row, which is harmless because the picture is loaded
    // before the next row runs.
    const QImage reference = ConvertedByJpgicc(fixture(name), flags, fixture(QStringLiteral("reference.jpg")));
    QVERIFY2(!reference.isNull(), "jpgicc did not convert the fixture");
    // An invalid QSize sets no bound, so the picture comes at full size, as jpgicc leaves it.
    const QImage shown = rt::PictureService::Decode(fixture(name), QSize());
    QCOMPARE(shown.size(), reference.size());
    const colourtest::Difference difference = Compare(shown, reference);
    // Exact equality is out of reach: the reference has gone through a second JPEG encoding. The
    // 99th percentile catches a small badly converted area that the mean would hide.
    QVERIFY2(difference.mean < 1 && difference.percentile99 < 3, qPrintable(difference.text()));
    // The conversion is what brings the two together: the file's values taken as sRGB are far off.
    if (name != QLatin1String("srgb.jpg")) {
        const colourtest::Difference unconverted = Compare(plainRead(fixture(name)), reference);
        // With a converted mean of 0.5, the unconverted picture has to be more than 2 off. sRGB is
        // left out because its stored values are already right.
        QVERIFY2(unconverted.mean > 2 * difference.mean + 1, qPrintable(unconverted.text()));
    }
}

void ColourTest::scaledCmykMatchesLittleCmsTool_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<int>("turn");
    // The bounds fit a 128 x 96 picture: an eighth is 16 x 12, a quarter 32 x 24 is the nearest
    // step above 30 x 20, and a half 64 x 48 the nearest above 60 x 40. Bounds for the turned file
    // are given as it is seen, 96 x 128.
    QTest::newRow("CMYK at an eighth") << "cmyk.jpg" << QSize(16, 12) << 0;
    QTest::newRow("CMYK at a quarter, then scaled") << "cmyk.jpg" << QSize(30, 20) << 0;
    QTest::newRow("YCCK at a half, then scaled") << "ycck.jpg" << QSize(60, 40) << 0;
    QTest::newRow("CMYK squeezed in one direction") << "cmyk-profile.jpg" << QSize(128, 30) << 0;
    QTest::newRow("CMYK turned by its EXIF orientation") << "cmyk-turned.jpg" << QSize(96, 128) << 90;
    QTest::newRow("CMYK turned, at a half") << "cmyk-turned.jpg" << QSize(48, 64) << 90;
}

void ColourTest::scaledCmykMatchesLittleCmsTool()
{
    QFETCH(QString, name);
    QFETCH(QSize, bound);
    QFETCH(int, turn);
    // Only for files without a profile of their own; cmyk-profile.jpg gets the intent alone, so
    // that jpgicc uses the embedded one.
    const QStringList flags {QStringLiteral("-t0"), QStringLiteral("-i") + GhostscriptProfiles + "default_cmyk.icc"};
    // jpgicc leaves the EXIF orientation to the viewer.
    const QImage reference = ConvertedByJpgicc(fixture(name), name == QLatin1String("cmyk-profile.jpg") ? QStringList {"-t0"} : flags,
                                               fixture(QStringLiteral("reference.jpg")))
                                 .transformed(QTransform().rotate(turn));
    QVERIFY(!reference.isNull());
    QSize fullSize;
    const QImage shown = rt::PictureService::Decode(fixture(name), bound, &fullSize);
    QCOMPARE(shown.size(), bound);
    // The full size is reported for the whole picture after turning, however small the decoded one
    // is.
    QCOMPARE(fullSize, reference.size());
    const colourtest::Difference difference
        = Compare(shown, reference.scaled(bound, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Scaled in the DCT and then smoothly: edges blur differently from a smooth scaling alone.
    QVERIFY2(difference.mean < 2 && difference.percentile99 < 8, qPrintable(difference.text()));
}

// Pictures in sRGB, or whose profile is damaged and so taken as sRGB, keep their stored values.
void ColourTest::shownAsStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("sRGB profile") << "srgb.jpg";
    QTest::newRow("profile cut in half") << "truncated-profile.jpg";
    QTest::newRow("first of three chunks alone") << "missing-chunk.jpg";
    QTest::newRow("profile longer than its bytes") << "lying-length.jpg";
}

void ColourTest::shownAsStored()
{
    QFETCH(QString, name);
    const QImage shown = rt::PictureService::Decode(fixture(name), QSize());
    // Two null images compare equal, so without this a file that neither side can read would pass.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), plainRead(fixture(name)));
}

// The bitmap's stored values are in Adobe RGB, so decoding must bring them back to the sRGB
// original. The last check shows that the stored values alone are more than 3 off on average.
void ColourTest::bmpEmbeddedProfile()
{
    const QImage original = plainRead(fixture(QStringLiteral("original.ppm")));
    const QString bmp = fixture(QStringLiteral("adobe-rgb-v5.bmp"));
    const QImage shown = rt::PictureService::Decode(bmp, QSize());
    QCOMPARE(shown.size(), original.size());
    const colourtest::Difference difference = Compare(shown, original);
    QVERIFY2(difference.mean < 1 && difference.percentile99 < 3, qPrintable(difference.text()));
    const colourtest::Difference unconverted = Compare(plainRead(bmp), original);
    QVERIFY2(unconverted.mean > 3, qPrintable(unconverted.text()));
}

void ColourTest::unusableProfilesLeaveThePicture_data()
{
    QTest::addColumn<QByteArray>("profile");
    const QByteArray adobe = fileBytes(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    // Checked before byte 36 is written below, which needs an array at least that long.
    QVERIFY(!adobe.isEmpty());
    QByteArray wrongSignature = adobe;
    // An ICC header holds the signature 'acsp' at bytes 36 to 39; changing its first letter leaves
    // everything else valid.
    wrongSignature[36] = 'x';
    QTest::newRow("none") << QByteArray();
    QTest::newRow("not a profile") << QByteArray(4000, '\x5a');
    // The ICC header is 128 bytes long, so this profile ends before its tag table.
    QTest::newRow("header alone") << adobe.left(128);
    QTest::newRow("no 'acsp' signature") << wrongSignature;
    // This row and the two after it name profiles for other colour spaces than the picture's RGB.
    QTest::newRow("a CMYK profile") << fileBytes(GhostscriptProfiles + "default_cmyk.icc");
    QTest::newRow("a grey profile") << fileBytes(GhostscriptProfiles + "sgray.icc");
    QTest::newRow("an abstract Lab profile") << fileBytes(GhostscriptProfiles + "lab.icc");
}

void ColourTest::unusableProfilesLeaveThePicture()
{
    QFETCH(QByteArray, profile);
    const QImage picture = plainRead(fixture(QStringLiteral("original.ppm")));
    // Compared exactly: a profile that cannot be used must not cause even a rounding change.
    QCOMPARE(rt::Colour::Convert(picture, profile, QByteArray()), picture);
}

void ColourTest::convertsIntoTheTarget()
{
    const QString adobePath = QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    const QImage original = plainRead(fixture(QStringLiteral("original.ppm")));
    // An empty source profile stands for sRGB, and the third argument is the profile converted
    // into.
    const QImage inAdobe = rt::Colour::Convert(original, QByteArray(), fileBytes(adobePath));
    const QImage reference = plainRead(fixture(QStringLiteral("adobe-rgb.jpg")));
    // The fixture holds the original in Adobe RGB, through a JPEG's losses.
    const colourtest::Difference difference = Compare(inAdobe, reference);
    QVERIFY2(difference.mean < 1 && difference.percentile99 < 3, qPrintable(difference.text()));
    QVERIFY(rt::Colour::DiffersFromSrgb(fileBytes(adobePath)));
    QVERIFY(!rt::Colour::DiffersFromSrgb(fileBytes(QStringLiteral("/usr/share/color/icc/sRGB.icc"))));
    QVERIFY(!rt::Colour::DiffersFromSrgb(QByteArray()));
}

// A display whose black glows: the picture's black is taken to the display's, and the shadows above
// it keep their steps, where a conversion without black point compensation would clip them all to
// the display's black.
void ColourTest::displayWithARaisedBlack()
{
    const QString picture = fixture(QStringLiteral("srgb.jpg"));
    const QString display = fixture(QStringLiteral("raised-black.icc"));
    const QImage shown = rt::Colour::Convert(plainRead(picture), fileBytes(QStringLiteral("/usr/share/color/icc/sRGB.icc")),
                                             fileBytes(display));
    // `-o` names the output profile. The two references differ in `-b` alone, so what separates
    // them is black point compensation.
    const QStringList relative {QStringLiteral("-t1"), QStringLiteral("-o") + display};
    const QImage compensated
        = ConvertedByJpgicc(picture, relative + QStringList {QStringLiteral("-b")}, fixture(QStringLiteral("compensated.jpg")));
    const QImage clipped = ConvertedByJpgicc(picture, relative, fixture(QStringLiteral("clipped.jpg")));
    QVERIFY(!compensated.isNull() && !clipped.isNull());
    const colourtest::Difference difference = Compare(shown, compensated);
    QVERIFY2(difference.mean < 1 && difference.percentile99 < 3, qPrintable(difference.text()));
    // The fixture is one where compensation shows.
    const colourtest::Difference fromClipped = Compare(shown, clipped);
    // If the 99th percentile against the compensated picture is 2, the one against the clipped
    // picture has to be above 7.
    QVERIFY2(fromClipped.percentile99 > 2 * difference.percentile99 + 3, qPrintable(fromClipped.text()));
}

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(ColourTest)
#include "tst_colour.moc"
