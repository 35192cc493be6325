/*
 * Builds small JPEG byte streams by hand and checks what rt::ReadJpegHeader makes of them. The
 * helpers nest: segments are joined into a body, a start-of-image marker goes in front, and each
 * row pairs the bytes with a header made by Expect and the With functions. A second table does the
 * same for picture files on disk and skips those that are absent. Two further tests look at the
 * device instead of the header: its position afterwards, and how much is read when the header has
 * no end.
 */
#include "app/runtime/JpegHeader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QTest>

// Lets a JpegHeader travel in a QVariant, which the "expected" columns and QFETCH need.
Q_DECLARE_METATYPE(rt::JpegHeader)

namespace {

// JPEG stores its 16-bit numbers high byte first: 640 is 0x0280 and gives 0x02, 0x80. Bits above
// the lower 16 are dropped, so a value past 65535 would wrap.
QByteArray Word(int value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8 & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// The length field counts its own two bytes but not the marker, hence the + 2. A payload of 20
// bytes gets length 22 and makes a segment of 24 bytes. Payloads must stay within 65533 bytes for
// the length to fit.
QByteArray Segment(int marker, const QByteArray& payload)
{
    return QByteArray("\xFF") + char(marker) + Word(payload.size() + 2) + payload;
}

// A frame header with one component for each sampling byte (horizontal factor in the high nibble).
QByteArray Frame(int marker, int width, int height, const QList<int>& samplings)
{
    // The sample precision of 8 bits comes first, then height before width, as the JPEG frame
    // header orders them.
    QByteArray payload = QByteArray(1, 8) + Word(height) + Word(width) + char(samplings.size());
    // Component ids count from 1, and each uses quantisation table 0. The empty QByteArray in
    // front keeps the chars from being added up as integers.
    for (int i = 0; i < samplings.size(); ++i)
        payload += QByteArray() + char(i + 1) + char(samplings[i]) + char(0);
    return Segment(marker, payload);
}

// Names the first components by the ids Frame gives them, then adds 32 bytes of filler and the
// end-of-image marker. The filler holds no 0xFF, so it cannot be taken for a marker. Whatever a
// row appends after a Scan also lies after the end of the image.
QByteArray Scan(int components)
{
    QByteArray payload(1, char(components));
    for (int i = 0; i < components; ++i)
        payload += QByteArray() + char(i + 1) + char(0);
    // Spectral range 0 to 63 and no successive approximation. The explicit length is needed
    // because the literal starts with a zero byte.
    payload += QByteArray("\x00\x3F\x00", 3);
    return Segment(0xDA, payload) + QByteArray(32, '\x55') + "\xFF\xD9";
}

// The size of 12 takes in the terminating zero, which belongs to the signature. With the sequence
// and count bytes, 14 bytes stand before the profile data. Sequence numbers start at 1.
QByteArray Icc(int sequence, int count, const QByteArray& data)
{
    return Segment(0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(count) + data);
}

// The transform is the twelfth byte, after five letters and three two-byte fields. The length of
// 11 carries the zero bytes that would otherwise end the literal.
QByteArray Adobe(int transform)
{
    return Segment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00", 11) + char(transform));
}

QByteArray Jpeg(const QByteArray& body) { return QByteArray("\xFF\xD8") + body; }

// One component at 2 x 2 and two at 1 x 1, which is 4:2:0. The segment is 19 bytes long: marker 2,
// length 2, fixed fields 6 and three components of 3 bytes.
const QByteArray kYcc = Frame(0xC0, 640, 480, {0x22, 0x11, 0x11});

// The rows expect a scan count of 1 where a sequential frame has all its components in the first
// scan, and 0 for progressive frames or one component a scan. Without blocksPerMcu the block count
// is derived: 4:2:0 gives 2 * 2 + 3 - 1 = 6. Pass it when another component is also sampled above
// 1 x 1.
rt::JpegHeader Expect(int sof, int width, int height, int components, int maxH, int maxV, int scans,
                      int blocksPerMcu = -1)
{
    rt::JpegHeader header;
    header.valid = true;
    header.sofMarker = sof;
    // These four frame markers are the progressive ones: Huffman and arithmetic coding, each plain
    // and differential.
    header.progressive = sof == 0xC2 || sof == 0xC6 || sof == 0xCA || sof == 0xCE;
    header.width = width;
    header.height = height;
    header.components = components;
    header.maxHSampling = maxH;
    header.maxVSampling = maxV;
    header.scanCount = scans;
    // Most rows have the first component at the largest sampling and the others at 1 x 1.
    header.blocksPerMcu = blocksPerMcu >= 0 ? blocksPerMcu : maxH * maxV + components - 1;
    return header;
}

// Takes the header by value, so a row can extend the shared ycc without changing it for the rows
// after it.
rt::JpegHeader WithAdobe(rt::JpegHeader header, int transform)
{
    header.hasAdobe = true;
    header.adobeTransform = transform;
    return header;
}

rt::JpegHeader WithApp1(rt::JpegHeader header)
{
    header.hasApp1 = true;
    return header;
}

rt::JpegHeader WithIcc(rt::JpegHeader header, const QByteArray& profile)
{
    header.iccProfile = profile;
    return header;
}

// A failing QCOMPARE returns from this function only, not from the test that called it. Both
// callers therefore make this their last step.
void CompareHeaders(const rt::JpegHeader& actual, const rt::JpegHeader& expected)
{
    QCOMPARE(actual.valid, expected.valid);
    // For a refused header the remaining fields are not compared, so the reader may leave anything
    // in them.
    if (!expected.valid)
        return;
    QCOMPARE(actual.sofMarker, expected.sofMarker);
    QCOMPARE(actual.progressive, expected.progressive);
    QCOMPARE(actual.width, expected.width);
    QCOMPARE(actual.height, expected.height);
    QCOMPARE(actual.components, expected.components);
    QCOMPARE(actual.maxHSampling, expected.maxHSampling);
    QCOMPARE(actual.maxVSampling, expected.maxVSampling);
    QCOMPARE(actual.blocksPerMcu, expected.blocksPerMcu);
    QCOMPARE(actual.scanCount, expected.scanCount);
    QCOMPARE(actual.hasApp1, expected.hasApp1);
    QCOMPARE(actual.hasAdobe, expected.hasAdobe);
    if (expected.hasAdobe)
        QCOMPARE(actual.adobeTransform, expected.adobeTransform);
    QCOMPARE(actual.iccProfile, expected.iccProfile);
}

// A device that never ends: one comment segment after another, and no frame.
class EndlessSegments : public QIODevice
{
public:
    // Picks the next byte to produce and is also the measure the test checks. QIODevice may read
    // ahead to fill its buffer, and those bytes count too.
    qint64 produced = 0;

protected:
    // Fills the whole request and so never signals an end. The first two bytes are the start of
    // image; byte 2 is then offset 0 of the repeating segment.
    qint64 readData(char* data, qint64 size) override
    {
        for (qint64 i = 0; i < size; ++i, ++produced)
            data[i] = produced == 0 ? '\xFF' : produced == 1 ? '\xD8' : Pattern(produced - 2);
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // A sequential device has no size or end position that a reader could use to stop.
    bool isSequential() const override { return true; }

private:
    // The segment takes 1004 bytes, so offset 1004 wraps to 0 and a new marker follows without a
    // gap. It is static because this runs once for each byte.
    static char Pattern(qint64 offset)
    {
        static const QByteArray segment = Segment(0xFE, QByteArray(1000, 'x'));
        return segment.at(offset % segment.size());
    }
};

} // namespace

class TestJpegHeader : public QObject
{
    Q_OBJECT

private slots:
    void craftedHeaders_data();
    void craftedHeaders();
    void suiteFiles_data();
    void suiteFiles();
    void leavesTheDeviceWhereItWas();
    void stopsReadingAnEndlessHeader();
};

// Damaged or foreign metadata still expects a valid header, just without that metadata, while a
// broken marker structure or frame expects a refusal. Keep new rows to that division.
void TestJpegHeader::craftedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<rt::JpegHeader>("expected");
    const rt::JpegHeader invalid;
    const rt::JpegHeader ycc = Expect(0xC0, 640, 480, 3, 2, 2, 1);
    // Equals the three chunk texts used below, joined by sequence number with nothing between
    // them.
    const QByteArray profile = QByteArray("first chunk,") + "second chunk," + "third chunk";

    QTest::newRow("baseline 4:2:0") << Jpeg(kYcc + Scan(3)) << ycc;
    // 0xC4 lies among the frame markers 0xC0 to 0xCF but defines Huffman tables, so a plain range
    // test would misread it.
    QTest::newRow("huffman tables are not a frame")
        << Jpeg(Segment(0xC4, QByteArray(20, '\x01')) + kYcc + Scan(3)) << ycc;
    QTest::newRow("progressive greyscale bomb")
        << Jpeg(Frame(0xC2, 44000, 44000, {0x11}) + Scan(1)) << Expect(0xC2, 44000, 44000, 1, 1, 1, 0);
    QTest::newRow("progressive arithmetic")
        << Jpeg(Frame(0xCA, 100, 50, {0x11, 0x11, 0x11}) + Scan(1)) << Expect(0xCA, 100, 50, 3, 1, 1, 0);
    // 65535 is the largest width that the two-byte field can hold.
    QTest::newRow("extended sequential")
        << Jpeg(Frame(0xC1, 65535, 1, {0x21, 0x11, 0x11}) + Scan(3)) << Expect(0xC1, 65535, 1, 3, 2, 1, 1);
    QTest::newRow("sequential, one component a scan")
        << Jpeg(kYcc + Scan(1)) << Expect(0xC0, 640, 480, 3, 2, 2, 0);
    // The blocks are 1 * 4 + 1 * 2 = 6; the derived count would be 5, so it is passed.
    QTest::newRow("vertical sampling 4")
        << Jpeg(Frame(0xC0, 8, 8, {0x14, 0x12}) + Scan(2)) << Expect(0xC0, 8, 8, 2, 1, 4, 1, 6);
    // Two stray bytes, a stuffed 0xFF 0x00 and a restart marker, which has no length field,
    // precede the first segment. Three fill bytes then stand before the frame's own 0xFF.
    QTest::newRow("stray bytes, fill bytes and restart markers")
        << Jpeg(QByteArray("\x00\x12\xFF\x00\xFF\xD0", 6) + Segment(0xE0, "JFIF") + "\xFF\xFF\xFF" + kYcc + Scan(3))
        << ycc;

    QTest::newRow("Adobe CMYK") << Jpeg(Adobe(0) + Frame(0xC0, 30, 20, {0x11, 0x11, 0x11, 0x11}) + Scan(4))
                                << WithAdobe(Expect(0xC0, 30, 20, 4, 1, 1, 1), 0);
    // Two components at 2 x 2 and two at 1 x 1 make 4 + 1 + 1 + 4 = 10 blocks, where the derived
    // count would be 7.
    QTest::newRow("Adobe YCCK after the frame")
        << Jpeg(Frame(0xC2, 30, 20, {0x22, 0x11, 0x11, 0x22}) + Adobe(2) + Scan(1))
        << WithAdobe(Expect(0xC2, 30, 20, 4, 2, 2, 0, 10), 2);
    QTest::newRow("Adobe segment too short")
        << Jpeg(Segment(0xEE, "Adobe\x00\x64") + kYcc + Scan(3)) << ycc;
    QTest::newRow("EXIF") << Jpeg(Segment(0xE1, QByteArray("Exif\0\0MM\0\x2A", 10)) + kYcc + Scan(3)) << WithApp1(ycc);
    QTest::newRow("XMP after the frame") << Jpeg(kYcc + Segment(0xE1, "http://ns.adobe.com/xap/1.0/") + Scan(3))
                                         << WithApp1(ycc);
    QTest::newRow("APP1 after the scan is not read") << Jpeg(kYcc + Scan(3) + Segment(0xE1, "Exif")) << ycc;
    QTest::newRow("other APP14 segment") << Jpeg(Segment(0xEE, "Photoshop 3.0!!") + kYcc + Scan(3)) << ycc;

    QTest::newRow("ICC in one chunk") << Jpeg(Icc(1, 1, profile) + kYcc + Scan(3)) << WithIcc(ycc, profile);
    QTest::newRow("ICC chunks in order")
        << Jpeg(Icc(1, 3, "first chunk,") + Icc(2, 3, "second chunk,") + Icc(3, 3, "third chunk") + kYcc + Scan(3))
        << WithIcc(ycc, profile);
    QTest::newRow("ICC chunks out of order, around the frame")
        << Jpeg(Icc(3, 3, "third chunk") + Icc(1, 3, "first chunk,") + kYcc + Icc(2, 3, "second chunk,") + Scan(3))
        << WithIcc(ycc, profile);
    // A profile with a gap is dropped whole, not returned in part.
    QTest::newRow("ICC chunk missing") << Jpeg(Icc(1, 3, "first chunk,") + Icc(3, 3, "third chunk") + kYcc + Scan(3))
                                       << ycc;
    QTest::newRow("ICC chunk twice")
        << Jpeg(Icc(1, 2, "first chunk,") + Icc(1, 2, "first chunk,") + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC chunks disagree on their count")
        << Jpeg(Icc(1, 2, "first chunk,") + Icc(2, 3, "second chunk,") + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC sequence 0") << Jpeg(Icc(0, 1, profile) + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC count 0") << Jpeg(Icc(1, 0, profile) + kYcc + Scan(3)) << ycc;
    // The second chunk comes too late to count, which leaves the set of two incomplete.
    QTest::newRow("ICC chunk after the scan is not read")
        << Jpeg(Icc(1, 2, "first chunk,") + kYcc + Scan(3) + Icc(2, 2, "second chunk,")) << ycc;
    QTest::newRow("APP2 of another kind") << Jpeg(Segment(0xE2, "MPF\0\0\0\0\0\0\0\0\0\0\0") + kYcc + Scan(3))
                                          << ycc;

    QTest::newRow("empty") << QByteArray() << invalid;
    QTest::newRow("no start of image") << kYcc + Scan(3) << invalid;
    QTest::newRow("start of image only") << Jpeg({}) << invalid;
    QTest::newRow("truncated before the scan") << Jpeg(kYcc) << invalid;
    // Ten bytes end just after the component count, before the first component.
    QTest::newRow("truncated in the frame") << Jpeg(kYcc.left(10)) << invalid;
    QTest::newRow("truncated in the scan header") << Jpeg(kYcc + "\xFF\xDA\x00") << invalid;
    QTest::newRow("length past the end") << Jpeg(Segment(0xE1, "Exif").left(4) + "\xFF\xF0" + kYcc + Scan(3))
                                         << invalid;
    // A length includes its own two bytes, so 1 is impossible and would give a negative payload.
    QTest::newRow("length below 2") << Jpeg(QByteArray("\xFF\xE1\x00\x01", 4) + kYcc + Scan(3)) << invalid;
    QTest::newRow("scan before the frame") << Jpeg(Scan(3) + kYcc) << invalid;
    QTest::newRow("end of image before the scan") << Jpeg(kYcc + "\xFF\xD9" + Scan(3)) << invalid;
    QTest::newRow("two frames") << Jpeg(kYcc + Frame(0xC2, 10, 10, {0x11}) + Scan(3)) << invalid;
    QTest::newRow("zero width") << Jpeg(Frame(0xC0, 0, 10, {0x11}) + Scan(1)) << invalid;
    // The JPEG standard lets a height of 0 be defined later, after the first scan; this reader is
    // expected to refuse it.
    QTest::newRow("zero height") << Jpeg(Frame(0xC0, 10, 0, {0x11}) + Scan(1)) << invalid;
    QTest::newRow("five components") << Jpeg(Frame(0xC0, 10, 10, {0x11, 0x11, 0x11, 0x11, 0x11}) + Scan(5))
                                     << invalid;
    QTest::newRow("no component") << Jpeg(Frame(0xC0, 10, 10, {}) + Scan(0)) << invalid;
    // The low nibble is the vertical factor, here 0. Factors run from 1 to 4.
    QTest::newRow("sampling factor 0") << Jpeg(Frame(0xC0, 10, 10, {0x10}) + Scan(1)) << invalid;
    QTest::newRow("sampling factor 5") << Jpeg(Frame(0xC0, 10, 10, {0x51}) + Scan(1)) << invalid;
    // The count byte says 3 components, which needs 6 + 9 = 15 bytes, but the payload has 9 and
    // describes one.
    QTest::newRow("frame shorter than its components")
        << Jpeg(Segment(0xC0, QByteArray("\x08\x00\x10\x00\x10\x03\x01\x11\x00", 9)) + Scan(3)) << invalid;
}

void TestJpegHeader::craftedHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(rt::JpegHeader, expected);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    CompareHeaders(rt::ReadJpegHeader(&buffer), expected);
}

void TestJpegHeader::suiteFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<rt::JpegHeader>("expected");
    QTest::addColumn<int>("iccSize"); // -1: no profile
    QTest::newRow("baseline") << "libjpeg-turbo/testimages/testorig.jpg" << Expect(0xC0, 227, 149, 3, 2, 2, 1) << -1;
    QTest::newRow("arithmetic") << "libjpeg-turbo/testimages/testimgari.jpg" << Expect(0xC9, 227, 149, 3, 2, 2, 1)
                                << -1;
    // The sizes subtract 16 from a segment length: 2 length bytes, 12 of signature, and the
    // sequence and count bytes. Here that leaves 3024 bytes of profile.
    QTest::newRow("extended with ICC") << "libjpeg-turbo/testimages/monkey12.jpg"
                                       << Expect(0xC1, 149, 227, 3, 2, 2, 1) << 3040 - 16;
    QTest::newRow("ICC") << "gdk-pixbuf/tests/icc-profile.jpeg" << Expect(0xC0, 48, 48, 3, 2, 2, 1) << 7632 - 16;
    QTest::newRow("progressive") << "gdk-pixbuf/tests/test-images/randomly-modified/valid.2.jpeg"
                                 << WithApp1(Expect(0xC2, 400, 400, 3, 2, 2, 0)) << -1;
    QTest::newRow("progressive, huge, with ICC") << "gdk-pixbuf/tests/issue205.jpg"
                                                 << WithApp1(Expect(0xC2, 64250, 64250, 3, 1, 1, 0)) << 688 - 16;
    QTest::newRow("greyscale") << "qtbase/tests/auto/gui/image/qimagereader/images/beavis.jpg"
                               << Expect(0xC0, 350, 350, 1, 1, 1, 1) << -1;
    QTest::newRow("CMYK") << "qtbase/tests/auto/gui/image/qimagereader/images/YCbCr_cmyk.jpg"
                          << WithAdobe(Expect(0xC0, 75, 50, 4, 1, 1, 1), 2) << -1;
    QTest::newRow("progressive CMYK") << "imagetestsuite/jpg/1cbb1bb37d62c44f67374cd451643dc4.jpg"
                                      << WithApp1(WithAdobe(Expect(0xC2, 194, 71, 4, 1, 1, 0), 2)) << -1;
    QTest::newRow("ICC and Adobe") << "imagetestsuite/jpg/2c9e7a1805f8b47630bbb83d21bf8222.jpg"
                                   << WithAdobe(Expect(0xC0, 658, 97, 3, 2, 2, 1), 1) << 3160 - 16;
    QTest::newRow("premature end") << "gdk-pixbuf/tests/premature-end.jpg" << Expect(0xC0, 256, 256, 4, 1, 1, 1)
                                   << -1;
    QTest::newRow("not a JPEG") << "gdk-pixbuf/tests/bug775218.jpg" << rt::JpegHeader() << -1;
    QTest::newRow("18 bytes") << "qtbase/tests/auto/gui/image/qimagereader/images/corrupt.jpg" << rt::JpegHeader()
                              << -1;
}

void TestJpegHeader::suiteFiles()
{
    QFETCH(QString, file);
    QFETCH(rt::JpegHeader, expected);
    QFETCH(int, iccSize);
    QFile device(QStringLiteral(TAVREL_TESTDATA "/") + file);
    // QSKIP ends the current row only, so the files that are present are still tested.
    if (!device.exists())
        QSKIP("the decoder suites are not here");
    QVERIFY(device.open(QIODevice::ReadOnly));
    const rt::JpegHeader header = rt::ReadJpegHeader(&device);
    QCOMPARE(header.valid, expected.valid);
    // The table knows only the profile's size, so the bytes are checked by having QColorSpace
    // parse them. Copying them into expected then lets the comparison in CompareHeaders pass.
    if (iccSize >= 0) {
        QCOMPARE(header.iccProfile.size(), iccSize);
        QVERIFY(QColorSpace::fromIccProfile(header.iccProfile).isValid());
        expected.iccProfile = header.iccProfile;
    }
    if (expected.valid)
        CompareHeaders(header, expected);
}

void TestJpegHeader::leavesTheDeviceWhereItWas()
{
    QByteArray bytes = "leading bytes" + Jpeg(Icc(1, 1, "profile") + kYcc + Scan(3));
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The leading text is 13 bytes long, so the image starts at 13. A reader that began at 0, or
    // went back to 0 afterwards, would fail here.
    QVERIFY(buffer.seek(13));
    const rt::JpegHeader header = rt::ReadJpegHeader(&buffer);
    QVERIFY(header.valid);
    QCOMPARE(header.iccProfile, QByteArray("profile"));
    QCOMPARE(buffer.pos(), 13);
    QCOMPARE(buffer.read(2), QByteArray("\xFF\xD8"));
}

// A reader without a limit of its own would never return from this call. The bound of 32 MiB is
// about 33,400 of the repeated segments.
void TestJpegHeader::stopsReadingAnEndlessHeader()
{
    EndlessSegments device;
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(!rt::ReadJpegHeader(&device).valid);
    QVERIFY2(device.produced <= 32 * 1024 * 1024, qPrintable(QString::number(device.produced)));
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestJpegHeader)
#include "tst_jpegheader.moc"
