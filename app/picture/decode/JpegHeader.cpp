#include "app/picture/decode/JpegHeader.h"

#include <QIODevice>
#include <QList>
#include <QtEndian>

namespace rt {

namespace {

// 255 APP2 chunks of the largest size, plus room for the frame header and the other segments.
constexpr qint64 kMaxHeaderBytes = 20 * 1024 * 1024;
constexpr qint64 kFirstPeek = 64 * 1024;

constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr int kApp14 = 0xEE;

bool IsFrameMarker(int marker)
{
    // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressive(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

bool HasNoLength(int marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The bytes of the device from its position, peeked in growing windows so a small file costs a
// small read.
class PeekWindow
{
public:
    explicit PeekWindow(QIODevice* device) : device_(device) {}

    // Makes bytes [0, end) available; false when the device ends or the bound is passed first.
    bool Reach(qint64 end)
    {
        while (data_.size() < end) {
            if (exhausted_ || end > kMaxHeaderBytes)
                return false;
            const qint64 want = qMin(kMaxHeaderBytes, qMax(end, qMax(kFirstPeek, qint64(data_.size()) * 2)));
            data_ = device_->peek(want);
            exhausted_ = data_.size() < want;
        }
        return true;
    }
    int At(qint64 offset) const { return quint8(data_.at(offset)); }
    int Word(qint64 offset) const { return At(offset) << 8 | At(offset + 1); }
    QByteArray Mid(qint64 offset, qint64 size) const { return data_.mid(offset, size); }

private:
    QIODevice* device_;
    QByteArray data_;
    bool exhausted_ = false;
};

struct IccChunk
{
    int sequence;
    int count;
    QByteArray data;
};

QByteArray JoinIccChunks(const QList<IccChunk>& chunks)
{
    if (chunks.isEmpty())
        return {};
    const int count = chunks.first().count;
    if (count == 0 || chunks.size() != count)
        return {};
    QList<const QByteArray*> ordered(count, nullptr);
    for (const IccChunk& chunk : chunks) {
        if (chunk.count != count || chunk.sequence < 1 || chunk.sequence > count || ordered[chunk.sequence - 1])
            return {};
        ordered[chunk.sequence - 1] = &chunk.data;
    }
    QByteArray profile;
    for (const QByteArray* data : ordered)
        profile.append(*data);
    return profile;
}

// The TIFF structure of an EXIF block, every read bounded by its size.
class Tiff
{
public:
    Tiff(const QByteArray& data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    bool Holds(qint64 offset, qint64 size) const { return offset >= 0 && size >= 0 && offset + size <= data_.size(); }
    // An unsigned integer of 1, 2 or 4 bytes, which the caller has made sure the block holds.
    quint32 Unsigned(qint64 offset, int size) const
    {
        const char* at = data_.constData() + offset;
        switch (size) {
        case 1:
            return quint8(*at);
        case 2:
            return bigEndian_ ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
        default:
            return bigEndian_ ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
        }
    }

private:
    const QByteArray& data_;
    bool bigEndian_;
};

constexpr int kOrientationTag = 0x0112;
constexpr qint64 kIfdEntryBytes = 12;
constexpr qint64 kTiffHeaderBytes = 8;

// The first value of the IFD entry at `entry`, when its type is an integer one: BYTE, SHORT, LONG
// or their signed kinds. Values of up to four bytes are kept in the entry itself, longer ones at
// the offset it gives. 0 when the entry holds no such value within the block.
qint64 FirstInteger(const Tiff& tiff, qint64 entry)
{
    const quint32 type = tiff.Unsigned(entry + 2, 2);
    const quint32 count = tiff.Unsigned(entry + 4, 4);
    const int size = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 0;
    if (size == 0 || count == 0)
        return 0;
    // Counted in 64 bits, so that no count wraps around to a size that fits.
    const qint64 bytes = qint64(count) * size;
    const qint64 at = bytes <= 4 ? entry + 8 : qint64(tiff.Unsigned(entry + 8, 4));
    if (!tiff.Holds(at, bytes))
        return 0;
    const quint32 value = tiff.Unsigned(at, size);
    switch (type) {
    case 6:
        return qint8(value);
    case 8:
        return qint16(value);
    case 9:
        return qint32(value);
    default:
        return value;
    }
}

// The valid orientation that the IFD at `offset` holds, 0 when none; `next`, when given, receives
// the offset of the IFD that follows it, 0 when there is none or it cannot be read.
int IfdOrientation(const Tiff& tiff, qint64 offset, qint64* next = nullptr)
{
    if (next)
        *next = 0;
    if (offset < kTiffHeaderBytes || !tiff.Holds(offset, 2))
        return 0;
    const qint64 entries = tiff.Unsigned(offset, 2);
    int orientation = 0;
    for (qint64 i = 0; i < entries && orientation == 0; ++i) {
        const qint64 entry = offset + 2 + i * kIfdEntryBytes;
        if (!tiff.Holds(entry, kIfdEntryBytes))
            return 0;
        if (tiff.Unsigned(entry, 2) == kOrientationTag) {
            const qint64 value = FirstInteger(tiff, entry);
            orientation = value >= 1 && value <= 8 ? int(value) : 0;
        }
    }
    const qint64 link = offset + 2 + entries * kIfdEntryBytes;
    if (next && tiff.Holds(link, 4))
        *next = tiff.Unsigned(link, 4);
    return orientation;
}

bool ReadFrame(const QByteArray& segment, int marker, JpegHeader& header)
{
    if (segment.size() < 6)
        return false;
    const auto byte = [&segment](int offset) { return int(quint8(segment.at(offset))); };
    header.sofMarker = marker;
    header.progressive = IsProgressive(marker);
    header.height = byte(1) << 8 | byte(2);
    header.width = byte(3) << 8 | byte(4);
    header.components = byte(5);
    if (header.components < 1 || header.components > 4 || segment.size() < 6 + 3 * header.components)
        return false;
    for (int i = 0; i < header.components; ++i) {
        const int sampling = byte(6 + 3 * i + 1);
        const int h = sampling >> 4;
        const int v = sampling & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return false;
        header.maxHSampling = qMax(header.maxHSampling, h);
        header.maxVSampling = qMax(header.maxVSampling, v);
        header.blocksPerMcu += h * v;
    }
    return header.width > 0 && header.height > 0;
}

} // namespace

int ExifOrientation(const QByteArray& tiff)
{
    if (tiff.size() < kTiffHeaderBytes || !(tiff.startsWith("II") || tiff.startsWith("MM")))
        return 1;
    const Tiff block(tiff, tiff.startsWith("MM"));
    if (block.Unsigned(2, 2) != 42)
        return 1;
    // Only the first two IFDs are looked at, so a chain that loops back ends there too.
    qint64 second = 0;
    const int first = IfdOrientation(block, block.Unsigned(4, 4), &second);
    if (first != 0)
        return first;
    const int fallback = second != 0 ? IfdOrientation(block, second) : 0;
    return fallback != 0 ? fallback : 1;
}

JpegHeader ReadJpegHeader(QIODevice* device)
{
    JpegHeader header;
    PeekWindow bytes(device);
    if (!bytes.Reach(2) || bytes.At(0) != 0xFF || bytes.At(1) != kSoi)
        return header;

    bool frameRead = false;
    bool frameValid = false;
    bool exifRead = false;
    QList<IccChunk> iccChunks;
    qint64 at = 2;
    for (;;) {
        // As the decoder does, skip stray bytes between segments and fill bytes before a marker.
        if (!bytes.Reach(at + 1))
            return header;
        if (bytes.At(at) != 0xFF) {
            ++at;
            continue;
        }
        if (!bytes.Reach(at + 2))
            return header;
        const int marker = bytes.At(at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x00 || HasNoLength(marker))
            continue;
        if (marker == kSoi || marker == kEoi)
            return header;
        if (marker == kSos) {
            if (!frameValid || !bytes.Reach(at + 3))
                return header;
            const int scanComponents = bytes.At(at + 2);
            header.scanCount = !header.progressive && scanComponents == header.components ? 1 : 0;
            break;
        }
        if (!bytes.Reach(at + 2))
            return header;
        const int length = bytes.Word(at);
        if (length < 2 || !bytes.Reach(at + length))
            return header;
        const QByteArray segment = bytes.Mid(at + 2, length - 2);
        at += length;

        if (IsFrameMarker(marker)) {
            if (frameRead)
                return header; // the decoder refuses a second frame header
            frameRead = true;
            frameValid = ReadFrame(segment, marker, header);
        } else if (marker == kApp1 && !exifRead && segment.startsWith(QByteArrayLiteral("Exif\0\0"))) {
            exifRead = true;
            header.orientation = ExifOrientation(segment.mid(6));
        } else if (marker == kApp2 && segment.startsWith(QByteArrayLiteral("ICC_PROFILE\0")) && segment.size() >= 14) {
            iccChunks.append({quint8(segment.at(12)), quint8(segment.at(13)), segment.mid(14)});
        } else if (marker == kApp14 && segment.startsWith("Adobe") && segment.size() >= 12 && !header.hasAdobe) {
            header.hasAdobe = true;
            header.adobeTransform = quint8(segment.at(11));
        }
    }
    header.iccProfile = JoinIccChunks(iccChunks);
    header.valid = true;
    return header;
}

} // namespace rt
