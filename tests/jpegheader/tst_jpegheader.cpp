/*
 * Checks rt::ReadJpegHeader and rt::ExifOrientation against bytes built in memory and against
 * sample pictures on disk. The small builders nest: Word and Segment make the marker segments,
 * Frame, Scan, Icc, Adobe and Exif fill them, and Jpeg puts the start-of-image marker in front.
 * Tiff builds the EXIF block, either to go inside a segment or to be passed to ExifOrientation
 * directly. Each `_data` slot pairs such input with the expected result, and the slot of the same
 * name runs once for each row. Expected headers come from Expect and the With... helpers, and
 * CompareHeaders checks them field by field.
 */
#include "app/picture/decode/JpegHeader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QTest>

// QTest keeps a row's values by meta type, so the header has to be known to that system before it
// can be a column or be fetched. The macro belongs at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(rt::JpegHeader)

namespace {

// JPEG stores its 16-bit numbers high byte first: 640 is 0x0280 and becomes 02 80. Bits above the
// low 16 are dropped.
QByteArray Word(int value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8 & 0xFF));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// A segment's length field counts its own two bytes but not the marker, hence the + 2: a payload
// of 15 bytes is announced as 17 and takes 19 bytes in all. The field holds 16 bits, so a payload
// may have at most 65533 bytes.
QByteArray Segment(int marker, const QByteArray& payload)
{
    return QByteArray("\xFF") + char(marker) + Word(payload.size() + 2) + payload;
}

// A frame header with one component for each sampling byte (horizontal factor in the high nibble).
QByteArray Frame(int marker, int width, int height, const QList<int>& samplings)
{
    // Height comes before width in a JPEG frame header, the reverse of this function's parameters.
    // The leading 8 is the sample precision in bits.
    QByteArray payload = QByteArray(1, 8) + Word(height) + Word(width) + char(samplings.size());
    // Components are numbered from 1, matching the numbers Scan uses, and all refer to
    // quantization table 0. Starting from an empty QByteArray makes + append bytes; adding the
    // chars directly would sum them as integers.
    for (int i = 0; i < samplings.size(); ++i)
        payload += QByteArray() + char(i + 1) + char(samplings[i]) + char(0);
    return Segment(marker, payload);
}

QByteArray Scan(int components)
{
    QByteArray payload(1, char(components));
    for (int i = 0; i < components; ++i)
        payload += QByteArray() + char(i + 1) + char(0);
    // The length is given because the literal starts with a null, where a plain conversion would
    // stop. The bytes select coefficients 0 to 63 (0x3F) with no successive approximation.
    payload += QByteArray("\x00\x3F\x00", 3);
    return Segment(0xDA, payload) + QByteArray(32, '\x55') + "\xFF\xD9";
}

// Chunks are numbered from 1, and each one repeats the total count. The size of 12 takes in the
// null that ends the identifier. With the length field, 2 + 12 + 2 = 16 bytes precede the profile
// data.
QByteArray Icc(int sequence, int count, const QByteArray& data)
{
    return Segment(0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(count) + data);
}

// The transform is the twelfth payload byte, after the five letters and six bytes of version and
// flags. The explicit size of 11 keeps the nulls among them.
QByteArray Adobe(int transform)
{
    return Segment(0xEE, QByteArray("Adobe\x00\x64\x00\x00\x00\x00", 11) + char(transform));
}

QByteArray Jpeg(const QByteArray& body) { return QByteArray("\xFF\xD8") + body; }

// One IFD entry: its tag, type and count, and the four bytes of its value field, which hold the
// value itself (left-justified, `valueBytes` long) or the offset of the values.
struct IfdEntry
{
    int tag;
    int type;
    quint32 count;
    quint32 value;
    int valueBytes;
};

constexpr int kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7,
              kSShort = 8, kSLong = 9;

// The size of one value, for the types Orientation is called with. RATIONAL takes eight bytes and
// does not fit an entry; its row uses OrientationAt, which does not call this.
int TypeBytes(int type)
{
    return type == kByte || type == kSByte || type == kAscii || type == kUndefined ? 1
           : type == kShort || type == kSShort                                     ? 2
                                                                                   : 4;
}

// An orientation entry holding one value of `type`.
IfdEntry Orientation(int type, qint64 value)
{
    // The value is cut to 32 bits here and then to the type's width when Tiff writes it, so a
    // negative number has to arrive as the bit pattern wanted in the file.
    return {0x0112, type, 1, quint32(value), TypeBytes(type)};
}

// An orientation entry of `count` values of `type` kept at `offset`.
IfdEntry OrientationAt(int type, quint32 count, quint32 offset)
{
    return {0x0112, type, count, offset, 4};
}

// An entry that is not an orientation. It gives the reader something to step over, or an IFD in
// which there is nothing to find.
const IfdEntry kWidth {0x0100, kLong, 1, 640, 4};

// Appends numbers in the byte order chosen at construction. Raw and Integer return the object
// itself, so calls can be chained in the order in which the bytes are to appear.
class TiffBytes
{
public:
    explicit TiffBytes(bool bigEndian) : bigEndian_(bigEndian) {}
    TiffBytes& Raw(const QByteArray& raw)
    {
        bytes_ += raw;
        return *this;
    }
    TiffBytes& Integer(quint32 value, int size)
    {
        // Big-endian order takes the highest byte first: 0x0112 in two bytes uses shifts 8 and 0
        // and gives 01 12. Little-endian order uses shifts 0 and 8 and gives 12 01. A value wider
        // than `size` loses its high bytes, and `size` must not exceed 4, the width of quint32.
        for (int i = 0; i < size; ++i)
            bytes_ += char(value >> 8 * (bigEndian_ ? size - 1 - i : i) & 0xFF);
        return *this;
    }
    QByteArray Bytes() const { return bytes_; }

private:
    bool bigEndian_;
    QByteArray bytes_;
};

// Stands in `links` for an IFD that keeps its usual link, so that a later one can be given its
// own.
constexpr quint32 kNext = 0xFFFFFFFF;

// A TIFF block in either byte order whose IFDs follow one another from `firstIfd`, which is 8, right
// after the header, unless given. Each IFD links to the one after it, or to none for the last,
// unless `links` gives its link. `tail` follows the last IFD.
QByteArray Tiff(bool bigEndian, const QList<QList<IfdEntry>>& ifds, const QList<quint32>& links = {},
                const QByteArray& tail = {}, quint32 firstIfd = 8)
{
    TiffBytes tiff(bigEndian);
    tiff.Raw(bigEndian ? "MM" : "II").Integer(42, 2).Integer(firstIfd, 4);
    // The IFDs are laid out from 8 whatever `firstIfd` says. That argument changes only the
    // header's pointer, which lets a row point away from data that is really there.
    quint32 offset = 8;
    for (int i = 0; i < ifds.size(); ++i) {
        const QList<IfdEntry>& entries = ifds.at(i);
        // An IFD is a two-byte entry count, 12 bytes an entry and a four-byte link. Adding this
        // first makes `offset` the start of the next IFD, ready for the link below. With one entry
        // in the only IFD it is 8 + 2 + 12 + 4 = 26, where `tail` begins; several rows rely on
        // that 26.
        offset += 2 + 12 * entries.size() + 4;
        tiff.Integer(entries.size(), 2);
        for (const IfdEntry& entry : entries) {
            tiff.Integer(entry.tag, 2).Integer(entry.type, 2).Integer(entry.count, 4).Integer(entry.value, entry.valueBytes);
            // Zeros fill the value field to four bytes after a short value, in both byte orders,
            // because TIFF justifies values to the left.
            tiff.Raw(QByteArray(4 - entry.valueBytes, '\0'));
        }
        const quint32 link = i < links.size() && links.at(i) != kNext ? links.at(i) : i + 1 < ifds.size() ? offset : 0;
        tiff.Integer(link, 4);
    }
    return tiff.Raw(tail).Bytes();
}

// An APP1 segment holding `tiff` as EXIF data.
QByteArray Exif(const QByteArray& tiff)
{
    // The size of 6 keeps both nulls of the identifier, which a plain conversion from the literal
    // would drop.
    return Segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

QByteArray ExifOrientedAs(int orientation)
{
    return Exif(Tiff(true, {{Orientation(kShort, orientation)}}));
}

// The usual 4:2:0 frame: the first component is sampled 2 x 2 and the others 1 x 1. An MCU
// therefore holds 4 + 1 + 1 = 6 blocks.
const QByteArray kYcc = Frame(0xC0, 640, 480, {0x22, 0x11, 0x11});

// Builds the header a row expects; orientation, the Adobe fields and the profile keep what
// JpegHeader's constructor gives them. In the rows `scans` is 1 when the frame is sequential and
// its first scan covers all the components, and 0 when it is progressive or that scan covers
// fewer.
rt::JpegHeader Expect(int sof, int width, int height, int components, int maxH, int maxV, int scans,
                      int blocksPerMcu = -1)
{
    rt::JpegHeader header;
    header.valid = true;
    header.sofMarker = sof;
    // These are the progressive frame markers: C2 and C6 with Huffman coding, CA and CE with
    // arithmetic coding.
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

// Like the two helpers after it, this takes the header by value and returns the changed copy, so
// one expected header can serve many rows and the calls can be nested.
rt::JpegHeader WithAdobe(rt::JpegHeader header, int transform)
{
    header.hasAdobe = true;
    header.adobeTransform = transform;
    return header;
}

rt::JpegHeader WithOrientation(rt::JpegHeader header, int orientation)
{
    header.orientation = orientation;
    return header;
}

rt::JpegHeader WithIcc(rt::JpegHeader header, const QByteArray& profile)
{
    header.iccProfile = profile;
    return header;
}

// A failing QCOMPARE returns from this helper only and the caller runs on, so the tests call it as
// their last statement.
void CompareHeaders(const rt::JpegHeader& actual, const rt::JpegHeader& expected)
{
    QCOMPARE(actual.valid, expected.valid);
    // Where a row expects rejection the other fields are not compared, so such rows promise
    // nothing about what a rejected header contains.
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
    QCOMPARE(actual.orientation, expected.orientation);
    QCOMPARE(actual.hasAdobe, expected.hasAdobe);
    if (expected.hasAdobe)
        QCOMPARE(actual.adobeTransform, expected.adobeTransform);
    QCOMPARE(actual.iccProfile, expected.iccProfile);
}

// A device that never ends: one comment segment after another, and no frame.
class EndlessSegments : public QIODevice
{
public:
    // Counts the bytes handed out over all reads. It is also the position in the stream, so each
    // read goes on where the last one ended.
    qint64 produced = 0;

protected:
    // Fills every request completely and never reports an end or an error, so only the reader's
    // own limit can stop it. After the two start-of-image bytes the stream repeats one comment
    // segment.
    qint64 readData(char* data, qint64 size) override
    {
        for (qint64 i = 0; i < size; ++i, ++produced)
            data[i] = produced == 0 ? '\xFF' : produced == 1 ? '\xD8' : Pattern(produced - 2);
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // A sequential device has no size to ask for and cannot seek, so the reader cannot learn
    // beforehand how much is coming.
    bool isSequential() const override { return true; }

private:
    static char Pattern(qint64 offset)
    {
        // Built once, since this runs for each byte. The segment has 2 + 2 + 1000 = 1004 bytes, so
        // offset 1004 gives index 0, the 0xFF that begins the next copy.
        static const QByteArray segment = Segment(0xFE, QByteArray(1000, 'x'));
        return segment.at(offset % segment.size());
    }
};

} // namespace

// QTest calls the private slots in the order declared and finds a test's rows by the `_data`
// suffix, so a test and its data slot must be renamed together.
class TestJpegHeader : public QObject
{
    Q_OBJECT

private slots:
    void craftedHeaders_data();
    void craftedHeaders();
    void exifOrientation_data();
    void exifOrientation();
    void suiteFiles_data();
    void suiteFiles();
    void suiteOrientations_data();
    void suiteOrientations();
    void cameraOrientations_data();
    void cameraOrientations();
    void leavesTheDeviceWhereItWas();
    void stopsReadingAnEndlessHeader();
};

void TestJpegHeader::craftedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<rt::JpegHeader>("expected");
    const rt::JpegHeader invalid;
    const rt::JpegHeader ycc = Expect(0xC0, 640, 480, 3, 2, 2, 1);
    const QByteArray profile = QByteArray("first chunk,") + "second chunk," + "third chunk";

    QTest::newRow("baseline 4:2:0") << Jpeg(kYcc + Scan(3)) << ycc;
    // 0xC4 lies among the frame markers C0 to CF but introduces Huffman tables. A reader that took
    // the whole range for frames would see two here.
    QTest::newRow("huffman tables are not a frame")
        << Jpeg(Segment(0xC4, QByteArray(20, '\x01')) + kYcc + Scan(3)) << ycc;
    // The reader sets no limit on the picture's area: 44000 x 44000 is 1,936,000,000 pixels, and
    // the header is still valid.
    QTest::newRow("progressive greyscale bomb")
        << Jpeg(Frame(0xC2, 44000, 44000, {0x11}) + Scan(1)) << Expect(0xC2, 44000, 44000, 1, 1, 1, 0);
    QTest::newRow("progressive arithmetic")
        << Jpeg(Frame(0xCA, 100, 50, {0x11, 0x11, 0x11}) + Scan(1)) << Expect(0xCA, 100, 50, 3, 1, 1, 0);
    // 65535 is the largest size the 16-bit field can hold; read as a signed number it would be -1.
    QTest::newRow("extended sequential")
        << Jpeg(Frame(0xC1, 65535, 1, {0x21, 0x11, 0x11}) + Scan(3)) << Expect(0xC1, 65535, 1, 3, 2, 1, 1);
    QTest::newRow("sequential, one component a scan")
        << Jpeg(kYcc + Scan(1)) << Expect(0xC0, 640, 480, 3, 2, 2, 0);
    // The second component is sampled 1 x 2, so an MCU has 4 + 2 = 6 blocks. Expect's own formula
    // would give 4 + 2 - 1 = 5, so the count is passed.
    QTest::newRow("vertical sampling 4")
        << Jpeg(Frame(0xC0, 8, 8, {0x14, 0x12}) + Scan(2)) << Expect(0xC0, 8, 8, 2, 1, 4, 1, 6);
    // Three things have to be passed over between segments: bytes that belong to no marker, FF 00,
    // and the restart marker FF D0, which has no length field. The run of FF before the frame is
    // legal fill.
    QTest::newRow("stray bytes, fill bytes and restart markers")
        << Jpeg(QByteArray("\x00\x12\xFF\x00\xFF\xD0", 6) + Segment(0xE0, "JFIF") + "\xFF\xFF\xFF" + kYcc + Scan(3))
        << ycc;

    QTest::newRow("Adobe CMYK") << Jpeg(Adobe(0) + Frame(0xC0, 30, 20, {0x11, 0x11, 0x11, 0x11}) + Scan(4))
                                << WithAdobe(Expect(0xC0, 30, 20, 4, 1, 1, 1), 0);
    // Application segments count up to the first scan, even after the frame. The MCU has 4 + 1 + 1
    // + 4 = 10 blocks, because the last component is sampled 2 x 2 as well.
    QTest::newRow("Adobe YCCK after the frame")
        << Jpeg(Frame(0xC2, 30, 20, {0x22, 0x11, 0x11, 0x22}) + Adobe(2) + Scan(1))
        << WithAdobe(Expect(0xC2, 30, 20, 4, 2, 2, 0, 10), 2);
    QTest::newRow("Adobe segment too short")
        << Jpeg(Segment(0xEE, "Adobe\x00\x64") + kYcc + Scan(3)) << ycc;
    // The TIFF block ends after four bytes, before the offset of its first IFD. Unusable EXIF data
    // costs only the orientation; the header stays valid.
    QTest::newRow("EXIF without an IFD") << Jpeg(Segment(0xE1, QByteArray("Exif\0\0MM\0\x2A", 10)) + kYcc + Scan(3))
                                         << ycc;
    QTest::newRow("EXIF orientation") << Jpeg(ExifOrientedAs(6) + kYcc + Scan(3)) << WithOrientation(ycc, 6);
    QTest::newRow("EXIF after the frame") << Jpeg(kYcc + ExifOrientedAs(8) + Scan(3)) << WithOrientation(ycc, 8);
    // XMP and EXIF share the marker 0xE1, so the identifier has to decide. The next row checks
    // that an XMP segment does not use up the one EXIF segment that is read.
    QTest::newRow("XMP after the frame") << Jpeg(kYcc + Segment(0xE1, "http://ns.adobe.com/xap/1.0/") + Scan(3))
                                         << ycc;
    QTest::newRow("XMP, then EXIF")
        << Jpeg(Segment(0xE1, "http://ns.adobe.com/xap/1.0/") + ExifOrientedAs(5) + kYcc + Scan(3))
        << WithOrientation(ycc, 5);
    QTest::newRow("second EXIF segment is not read") << Jpeg(ExifOrientedAs(3) + ExifOrientedAs(6) + kYcc + Scan(3))
                                                     << WithOrientation(ycc, 3);
    QTest::newRow("EXIF without its identifier's nulls")
        << Jpeg(Segment(0xE1, "Exif" + Tiff(true, {{Orientation(kShort, 6)}})) + kYcc + Scan(3)) << ycc;
    QTest::newRow("APP1 after the scan is not read") << Jpeg(kYcc + Scan(3) + ExifOrientedAs(6)) << ycc;
    QTest::newRow("other APP14 segment") << Jpeg(Segment(0xEE, "Photoshop 3.0!!") + kYcc + Scan(3)) << ycc;

    QTest::newRow("ICC in one chunk") << Jpeg(Icc(1, 1, profile) + kYcc + Scan(3)) << WithIcc(ycc, profile);
    // Chunks are joined by sequence number, not by position in the file: this row and the next
    // expect the same profile. In the rows that follow, an incomplete or contradictory set yields
    // no profile at all, yet the header remains valid.
    QTest::newRow("ICC chunks in order")
        << Jpeg(Icc(1, 3, "first chunk,") + Icc(2, 3, "second chunk,") + Icc(3, 3, "third chunk") + kYcc + Scan(3))
        << WithIcc(ycc, profile);
    QTest::newRow("ICC chunks out of order, around the frame")
        << Jpeg(Icc(3, 3, "third chunk") + Icc(1, 3, "first chunk,") + kYcc + Icc(2, 3, "second chunk,") + Scan(3))
        << WithIcc(ycc, profile);
    QTest::newRow("ICC chunk missing") << Jpeg(Icc(1, 3, "first chunk,") + Icc(3, 3, "third chunk") + kYcc + Scan(3))
                                       << ycc;
    QTest::newRow("ICC chunk twice")
        << Jpeg(Icc(1, 2, "first chunk,") + Icc(1, 2, "first chunk,") + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC chunks disagree on their count")
        << Jpeg(Icc(1, 2, "first chunk,") + Icc(2, 3, "second chunk,") + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC sequence 0") << Jpeg(Icc(0, 1, profile) + kYcc + Scan(3)) << ycc;
    QTest::newRow("ICC count 0") << Jpeg(Icc(1, 0, profile) + kYcc + Scan(3)) << ycc;
    // Reading ends at the first scan, so the second of two chunks is not seen and the set counts
    // as incomplete.
    QTest::newRow("ICC chunk after the scan is not read")
        << Jpeg(Icc(1, 2, "first chunk,") + kYcc + Scan(3) + Icc(2, 2, "second chunk,")) << ycc;
    QTest::newRow("APP2 of another kind") << Jpeg(Segment(0xE2, "MPF\0\0\0\0\0\0\0\0\0\0\0") + kYcc + Scan(3))
                                          << ycc;

    QTest::newRow("empty") << QByteArray() << invalid;
    QTest::newRow("no start of image") << kYcc + Scan(3) << invalid;
    QTest::newRow("start of image only") << Jpeg({}) << invalid;
    QTest::newRow("truncated before the scan") << Jpeg(kYcc) << invalid;
    // Ten bytes reach as far as the component count: marker, length, precision, height, width and
    // count, with none of the three component records.
    QTest::newRow("truncated in the frame") << Jpeg(kYcc.left(10)) << invalid;
    QTest::newRow("truncated in the scan header") << Jpeg(kYcc + "\xFF\xDA\x00") << invalid;
    QTest::newRow("length past the end") << Jpeg(Segment(0xE1, "Exif").left(4) + "\xFF\xF0" + kYcc + Scan(3))
                                         << invalid;
    // The length includes its own two bytes, so 2 is the least it can be. Stepping ahead by 1
    // would land inside the field itself.
    QTest::newRow("length below 2") << Jpeg(QByteArray("\xFF\xE1\x00\x01", 4) + kYcc + Scan(3)) << invalid;
    QTest::newRow("scan before the frame") << Jpeg(Scan(3) + kYcc) << invalid;
    QTest::newRow("end of image before the scan") << Jpeg(kYcc + "\xFF\xD9" + Scan(3)) << invalid;
    QTest::newRow("two frames") << Jpeg(kYcc + Frame(0xC2, 10, 10, {0x11}) + Scan(3)) << invalid;
    QTest::newRow("zero width") << Jpeg(Frame(0xC0, 0, 10, {0x11}) + Scan(1)) << invalid;
    // JPEG allows a height of 0 when the number of lines is given later, after the first scan. The
    // reader rejects such a picture.
    QTest::newRow("zero height") << Jpeg(Frame(0xC0, 10, 0, {0x11}) + Scan(1)) << invalid;
    QTest::newRow("five components") << Jpeg(Frame(0xC0, 10, 10, {0x11, 0x11, 0x11, 0x11, 0x11}) + Scan(5))
                                     << invalid;
    QTest::newRow("no component") << Jpeg(Frame(0xC0, 10, 10, {}) + Scan(0)) << invalid;
    // Factors run from 1 to 4 in each direction. 0x10 has a vertical factor of 0, and 0x51 in the
    // next row a horizontal factor of 5.
    QTest::newRow("sampling factor 0") << Jpeg(Frame(0xC0, 10, 10, {0x10}) + Scan(1)) << invalid;
    QTest::newRow("sampling factor 5") << Jpeg(Frame(0xC0, 10, 10, {0x51}) + Scan(1)) << invalid;
    // The frame announces three components, which need 6 + 3 * 3 = 15 payload bytes, but has nine,
    // enough for one.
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

void TestJpegHeader::exifOrientation_data()
{
    QTest::addColumn<QByteArray>("tiff");
    QTest::addColumn<int>("expected");
    // All six integer types are accepted for the orientation, signed ones included, although EXIF
    // defines it as a SHORT.
    const struct
    {
        const char* name;
        int type;
    } integerTypes[] = {{"BYTE", kByte},   {"SHORT", kShort},   {"LONG", kLong},
                        {"SBYTE", kSByte}, {"SSHORT", kSShort}, {"SLONG", kSLong}};
    // Both orders are needed to show that the type's width is respected. In little-endian order 6
    // is stored as 06 00 00 00 whatever the type, but a big-endian SHORT is 00 06 00 00, which
    // read as a LONG would be 393216.
    for (const bool big : {false, true}) {
        const char* order = big ? "big-endian" : "little-endian";
        for (const auto& type : integerTypes)
            QTest::addRow("%s, %s", type.name, order) << Tiff(big, {{kWidth, Orientation(type.type, 6)}}) << 6;
    }
    for (int value = 1; value <= 8; ++value) {
        QTest::addRow("%d as a big-endian SHORT", value) << Tiff(true, {{Orientation(kShort, value)}}) << value;
        QTest::addRow("%d as a little-endian SLONG", value) << Tiff(false, {{Orientation(kSLong, value)}}) << value;
    }

    // A LONG whose low half alone would read as 6, and a negative signed value whose low byte is 6.
    QTest::newRow("LONG 65542") << Tiff(false, {{Orientation(kLong, 0x10006)}}) << 1;
    QTest::newRow("SLONG 65542, big-endian") << Tiff(true, {{Orientation(kSLong, 0x10006)}}) << 1;
    QTest::newRow("SSHORT -250") << Tiff(false, {{Orientation(kSShort, quint16(-250))}}) << 1;
    // Only 1 to 8 are orientations. Anything else counts as none, and the result is then 1,
    // upright.
    QTest::newRow("value 0") << Tiff(true, {{Orientation(kShort, 0)}}) << 1;
    QTest::newRow("value 9") << Tiff(true, {{Orientation(kShort, 9)}}) << 1;
    QTest::newRow("ASCII") << Tiff(false, {{Orientation(kAscii, '6')}}) << 1;
    // The byte is the same as for the BYTE 6 above, which is accepted; the type alone rules it
    // out.
    QTest::newRow("UNDEFINED") << Tiff(false, {{Orientation(kUndefined, 6)}}) << 1;
    // A RATIONAL's eight bytes are kept after the IFD, at 26: 6/1.
    QTest::newRow("RATIONAL")
        << Tiff(false, {{OrientationAt(kRational, 1, 26)}}, {}, TiffBytes(false).Integer(6, 4).Integer(1, 4).Bytes())
        << 1;
    // The value field holds a 6, but a count of 0 says that there is no value to read.
    QTest::newRow("count 0") << Tiff(false, {{{0x0112, kShort, 0, 6, 2}}}) << 1;
    // Two SHORTs fill the four bytes exactly, so they are in the entry and not at an offset. The
    // field reads 00 06 00 03, and the first value, 6, is taken.
    QTest::newRow("two SHORTs in the entry") << Tiff(true, {{{0x0112, kShort, 2, 0x00060003, 4}}}) << 6;
    // Three SHORTs need six bytes, more than the entry holds, so its value field is the offset 26,
    // where `tail` starts.
    QTest::newRow("three SHORTs after the IFD")
        << Tiff(true, {{OrientationAt(kShort, 3, 26)}}, {}, TiffBytes(true).Integer(6, 2).Integer(1, 2).Integer(1, 2).Bytes())
        << 6;
    QTest::newRow("values past the end") << Tiff(true, {{OrientationAt(kShort, 3, 1000)}}) << 1;
    // The values would occupy bytes 26 to 31, but the block ends after byte 29. The 6 itself is
    // there; still, the result is 1, because all the values announced must fit.
    QTest::newRow("values running past the end")
        << Tiff(true, {{OrientationAt(kShort, 3, 26)}}, {}, TiffBytes(true).Integer(6, 2).Integer(1, 2).Bytes()) << 1;
    // 0xFFFFFFFE + 6 is 4 in 32 bits, which would pass a check against the block's end unless the
    // sum is made in a wider type.
    QTest::newRow("values at an offset that wraps around")
        << Tiff(true, {{OrientationAt(kShort, 3, 0xFFFFFFFE)}}, {}, QByteArray(8, '\x06')) << 1;
    // Counts whose size in bytes wraps around to 4 in 32 bits, as if the value were in the entry.
    QTest::newRow("SHORT count overflowing") << Tiff(false, {{{0x0112, kShort, 0x80000002, 6, 2}}}) << 1;
    QTest::newRow("LONG count overflowing") << Tiff(true, {{{0x0112, kLong, 0x40000001, 6, 4}}}) << 1;
    // An unusable value does not end the search; the entries after it are still tried.
    QTest::newRow("an invalid orientation, then a valid one")
        << Tiff(false, {{Orientation(kShort, 0), Orientation(kShort, 8)}}) << 8;

    // The second IFD is consulted only when the first yields no valid orientation, as the next two
    // rows show, and no IFD after it is read.
    QTest::newRow("second IFD when the first has none") << Tiff(false, {{kWidth}, {kWidth, Orientation(kShort, 6)}})
                                                       << 6;
    QTest::newRow("second IFD when the first's is invalid")
        << Tiff(true, {{Orientation(kSLong, 99)}, {Orientation(kShort, 7)}}) << 7;
    QTest::newRow("first IFD over the second") << Tiff(false, {{Orientation(kSLong, 6)}, {Orientation(kShort, 1)}})
                                               << 6;
    QTest::newRow("third IFD is not read")
        << Tiff(false, {{kWidth}, {kWidth}, {Orientation(kShort, 6)}}) << 1;
    QTest::newRow("first IFD past the end") << Tiff(false, {{Orientation(kShort, 6)}}, {}, {}, 1000) << 1;
    // An offset below 8 points into the TIFF header, so no IFD can start there, although a real
    // one follows at 8.
    QTest::newRow("first IFD in the header") << Tiff(false, {{Orientation(kShort, 6)}}, {}, {}, 0) << 1;
    QTest::newRow("first IFD's link past the end") << Tiff(false, {{kWidth}, {Orientation(kShort, 6)}}, {5000}) << 1;
    // A link may lead backwards, here to the IFD's own start at 8. Such a loop must end with the
    // default and not keep the reader going.
    QTest::newRow("first IFD linking to itself") << Tiff(true, {{kWidth}}, {8}) << 1;
    QTest::newRow("second IFD linking back to the first")
        << Tiff(true, {{kWidth}, {kWidth}}, {kNext, 8}) << 1;
    // Five entries are claimed and one is there: what is there is read, nothing beyond.
    QTest::newRow("entries claimed past the end, orientation within")
        << Tiff(false, {{Orientation(kShort, 6)}}).left(8) + QByteArray("\x05\x00", 2)
               + Tiff(false, {{Orientation(kShort, 6)}}).mid(10, 12)
        << 6;
    // The second entry starts at 8 + 2 + 12 = 22, and six of its twelve bytes are kept, so its
    // value field is missing.
    QTest::newRow("orientation past the end")
        << Tiff(false, {{kWidth, Orientation(kShort, 6)}}).left(8 + 2 + 12 + 6) << 1;

    QTest::newRow("no byte order") << QByteArray("XX\x2A\x00\x08\x00\x00\x00\x00\x00", 10) << 1;
    // Byte 2 is the low byte of the little-endian 42; 0x2B makes it 43 and leaves the rest of the
    // block well formed.
    QTest::newRow("not 42") << Tiff(false, {{Orientation(kShort, 6)}}).replace(2, 1, "\x2B") << 1;
    QTest::newRow("header only") << Tiff(false, {}).left(8) << 1;
    QTest::newRow("shorter than a header") << QByteArray("MM\x00\x2A\x00", 5) << 1;
    QTest::newRow("empty") << QByteArray() << 1;
}

void TestJpegHeader::exifOrientation()
{
    QFETCH(QByteArray, tiff);
    QFETCH(int, expected);
    // Held in a buffer of its own size, so that AddressSanitizer sees any read past its end.
    const QByteArray exact(tiff.constData(), tiff.size());
    QCOMPARE(rt::ExifOrientation(exact), expected);
}

void TestJpegHeader::suiteFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<rt::JpegHeader>("expected");
    QTest::addColumn<int>("iccSize"); // -1: no profile
    QTest::newRow("baseline") << "libjpeg-turbo/testimages/testorig.jpg" << Expect(0xC0, 227, 149, 3, 2, 2, 1) << -1;
    QTest::newRow("arithmetic") << "libjpeg-turbo/testimages/testimgari.jpg" << Expect(0xC9, 227, 149, 3, 2, 2, 1)
                                << -1;
    // The 16 bytes taken off are those that Icc counts before the data: the length field, the
    // identifier, and the sequence and count bytes.
    QTest::newRow("extended with ICC") << "libjpeg-turbo/testimages/monkey12.jpg"
                                       << Expect(0xC1, 149, 227, 3, 2, 2, 1) << 3040 - 16;
    QTest::newRow("ICC") << "gdk-pixbuf/tests/icc-profile.jpeg" << Expect(0xC0, 48, 48, 3, 2, 2, 1) << 7632 - 16;
    QTest::newRow("progressive") << "gdk-pixbuf/tests/test-images/randomly-modified/valid.2.jpeg"
                                 << Expect(0xC2, 400, 400, 3, 2, 2, 0) << -1;
    // 64250 x 64250 is 4,128,062,500, more than a signed 32-bit integer can hold, so code that
    // computes the area from this header needs a wider type.
    QTest::newRow("progressive, huge, with ICC") << "gdk-pixbuf/tests/issue205.jpg"
                                                 << Expect(0xC2, 64250, 64250, 3, 1, 1, 0) << 688 - 16;
    QTest::newRow("greyscale") << "qtbase/tests/auto/gui/image/qimagereader/images/beavis.jpg"
                               << Expect(0xC0, 350, 350, 1, 1, 1, 1) << -1;
    QTest::newRow("CMYK") << "qtbase/tests/auto/gui/image/qimagereader/images/YCbCr_cmyk.jpg"
                          << WithAdobe(Expect(0xC0, 75, 50, 4, 1, 1, 1), 2) << -1;
    QTest::newRow("progressive CMYK") << "imagetestsuite/jpg/1cbb1bb37d62c44f67374cd451643dc4.jpg"
                                      << WithAdobe(Expect(0xC2, 194, 71, 4, 1, 1, 0), 2) << -1;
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
    // The pictures are optional: without them a row is skipped, not failed, so the tests also run
    // where the suites are absent.
    if (!device.exists())
        QSKIP("the decoder suites are not here");
    QVERIFY(device.open(QIODevice::ReadOnly));
    const rt::JpegHeader header = rt::ReadJpegHeader(&device);
    // Compared before the profile, so that a wrong verdict on the file is reported as such and not
    // as a profile of the wrong size.
    QCOMPARE(header.valid, expected.valid);
    // The table gives only the profile's size, so the bytes are checked by having QColorSpace
    // parse them. They are then copied into `expected`, which makes CompareHeaders' own check of
    // the profile pass. With -1 nothing is copied, and that check requires that no profile was
    // found.
    if (iccSize >= 0) {
        QCOMPARE(header.iccProfile.size(), iccSize);
        QVERIFY(QColorSpace::fromIccProfile(header.iccProfile).isValid());
        expected.iccProfile = header.iccProfile;
    }
    if (expected.valid)
        CompareHeaders(header, expected);
}

void TestJpegHeader::suiteOrientations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("expected");
    const QString images = QStringLiteral("qtbase/tests/auto/gui/image/qimage/images/");
    for (int value = 1; value <= 8; ++value)
        QTest::addRow("%d", value) << images + QStringLiteral("jpeg_exif_orientation_value_%1.jpg").arg(value) << value;
    QTest::newRow("6, big-endian") << images + "jpeg_exif_orientation_value_6_motorola.jpg" << 6;
    // Damaged EXIF data gives the default orientation, and suiteOrientations also requires a valid
    // header for these files.
    for (const char* broken : {"QTBUG-46870", "back_pointers", "past_end", "too_many_ifds", "too_many_tags"})
        QTest::addRow("broken EXIF: %s", broken) << images + "jpeg_exif_invalid_data_" + broken + ".jpg" << 1;
    QTest::newRow("a camera's, upright") << images + "jpeg_exif_QTBUG-45865.jpg" << 1;
}

void TestJpegHeader::suiteOrientations()
{
    QFETCH(QString, file);
    QFETCH(int, expected);
    QFile device(QStringLiteral(TAVREL_TESTDATA "/") + file);
    if (!device.exists())
        QSKIP("the decoder suites are not here");
    QVERIFY(device.open(QIODevice::ReadOnly));
    const rt::JpegHeader header = rt::ReadJpegHeader(&device);
    QVERIFY(header.valid);
    QCOMPARE(header.orientation, expected);
}

// Cameras' photos as gdk-pixbuf keeps them for its tests: a Panasonic's, turned, with the
// orientation as a SLONG in its first IFD and a SHORT in the thumbnail's, after 15 KB of maker
// notes; and a phone's, upright, in both.
void TestJpegHeader::cameraOrientations_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("expected");
    QTest::newRow("turned") << "bug725582-testrotate.jpg" << 6;
    QTest::newRow("turned, with a comment") << "bug143608-comment.jpg" << 6;
    QTest::newRow("upright") << "issue70.jpg" << 1;
}

void TestJpegHeader::cameraOrientations()
{
    QFETCH(QString, file);
    QFETCH(int, expected);
    QFile device(QStringLiteral(TAVREL_GDK_PIXBUF_TESTS "/") + file);
    if (!device.exists())
        QSKIP("gdk-pixbuf's test pictures (gdk-pixbuf-tests) are not installed");
    QVERIFY(device.open(QIODevice::ReadOnly));
    const rt::JpegHeader header = rt::ReadJpegHeader(&device);
    QVERIFY(header.valid);
    QCOMPARE(header.orientation, expected);
}

void TestJpegHeader::leavesTheDeviceWhereItWas()
{
    QByteArray bytes = "leading bytes" + Jpeg(Icc(1, 1, "profile") + kYcc + Scan(3));
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // 13 is the length of "leading bytes". The picture thus starts at a position other than 0,
    // which shows that the reader begins at the device's current position and returns there, not
    // to the start.
    QVERIFY(buffer.seek(13));
    const rt::JpegHeader header = rt::ReadJpegHeader(&buffer);
    QVERIFY(header.valid);
    QCOMPARE(header.iccProfile, QByteArray("profile"));
    QCOMPARE(buffer.pos(), 13);
    // Reading on shows that the next bytes delivered are again the start-of-image marker, which
    // the position alone would not prove.
    QCOMPARE(buffer.read(2), QByteArray("\xFF\xD8"));
}

void TestJpegHeader::stopsReadingAnEndlessHeader()
{
    EndlessSegments device;
    QVERIFY(device.open(QIODevice::ReadOnly));
    // Without a limit in the reader this call would not return, since the stream has neither a
    // frame nor an end.
    QVERIFY(!rt::ReadJpegHeader(&device).valid);
    // The limit is 33,554,432 bytes, a little over 33,000 of the repeated segments. `produced`
    // counts what the device delivered, including bytes that QIODevice only buffered, and is
    // printed if the check fails.
    QVERIFY2(device.produced <= 32 * 1024 * 1024, qPrintable(QString::number(device.produced)));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJpegHeader)
#include "tst_jpegheader.moc"
