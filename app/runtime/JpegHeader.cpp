/*
 * Walks the marker segments of a JPEG up to its first scan, gathering the frame's size and
 * sampling, the ICC profile and the Adobe transform. The walk asks PeekWindow to make bytes
 * available before it looks at them, and keeps one offset that moves from segment to segment.
 * Frame fields are filled in as soon as their segment is met, while ICC chunks wait until the scan
 * to be joined. Every early return leaves valid false, though other fields may already be set.
 */
#include "app/runtime/JpegHeader.h"

#include <QIODevice>
#include <QList>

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

// TEM and the restart markers stand alone, so the two bytes after them must not be taken as a
// length.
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
            // Each peek starts again at the device's position, so offsets stay the same as the
            // window grows. With 65536 bytes held, Reach(70000) asks for 131072.
            const qint64 want = qMin(kMaxHeaderBytes, qMax(end, qMax(kFirstPeek, qint64(data_.size()) * 2)));
            data_ = device_->peek(want);
            // A short peek means the device has no more to give, but the loop still succeeds if
            // what came covers end.
            exhausted_ = data_.size() < want;
        }
        return true;
    }
    // Callers must have reached the offset first. The cast keeps bytes from 0x80 up from turning
    // negative.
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
        // With as many chunks as slots, refusing repeats and numbers out of range means every slot
        // is filled, so the join below meets no null pointer.
        if (chunk.count != count || chunk.sequence < 1 || chunk.sequence > count || ordered[chunk.sequence - 1])
            return {};
        ordered[chunk.sequence - 1] = &chunk.data;
    }
    QByteArray profile;
    for (const QByteArray* data : ordered)
        profile.append(*data);
    return profile;
}

bool ReadFrame(const QByteArray& segment, int marker, JpegHeader& header)
{
    if (segment.size() < 6)
        return false;
    // Byte 0 is the sample precision, which is passed over; three bytes per component start at
    // byte 6, the second holding its sampling.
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
        // Sampling bytes 0x22, 0x11, 0x11 give 4 + 1 + 1 = 6 blocks and maxima of 2 by 2. The sum
        // relies on the header starting at zero.
        header.blocksPerMcu += h * v;
    }
    // A height of 0, which JPEG allows when a later DNL marker supplies it, is refused here.
    return header.width > 0 && header.height > 0;
}

} // namespace

JpegHeader ReadJpegHeader(QIODevice* device)
{
    JpegHeader header;
    PeekWindow bytes(device);
    if (!bytes.Reach(2) || bytes.At(0) != 0xFF || bytes.At(1) != kSoi)
        return header;

    bool frameRead = false;
    bool frameValid = false;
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
        // The length counts its own two bytes, so a smaller one would give Mid a negative size.
        if (length < 2 || !bytes.Reach(at + length))
            return header;
        const QByteArray segment = bytes.Mid(at + 2, length - 2);
        at += length;

        if (IsFrameMarker(marker)) {
            if (frameRead)
                return header; // the decoder refuses a second frame header
            frameRead = true;
            frameValid = ReadFrame(segment, marker, header);
        } else if (marker == kApp1) {
            header.hasApp1 = true;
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
