#include "app/picture/decode/ReadInColour.h"

#include "app/picture/colour/ColourManagement.h"
#include "app/picture/decode/DecodeCancel.h"
#include "app/picture/decode/JpegDecoder.h"
#include "app/picture/decode/JpegHeader.h"
#include "app/picture/decode/Orientation.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageReader>
#include <QtEndian>

namespace rt {
namespace {

// A profile larger than this is not a camera's or an editor's; the picture is taken as sRGB.
constexpr quint32 MaxProfileBytes = 8 * 1024 * 1024;

// The device's bytes from its start, leaving it where it was for the reader.
template <typename Read>
auto fromStart(QIODevice* device, Read read)
{
    const qint64 position = device->pos();
    device->seek(0);
    auto result = read(device);
    device->seek(position);
    return result;
}

// BITMAPV5HEADER: the colour space type at 56 and the embedded profile's offset and size at 112 and
// 116, counted from the start of the header, which follows the 14 bytes of the file header.
QByteArray bmpProfile(QIODevice* device)
{
    constexpr int InfoStart = 14;
    constexpr quint32 ProfileEmbedded = 0x4D424544; // 'MBED'
    const QByteArray head = device->peek(InfoStart + 124);
    if (head.size() < InfoStart + 124 || qFromLittleEndian<quint32>(head.constData() + InfoStart) < 124
        || qFromLittleEndian<quint32>(head.constData() + InfoStart + 56) != ProfileEmbedded)
        return QByteArray();
    const quint32 offset = qFromLittleEndian<quint32>(head.constData() + InfoStart + 112);
    const quint32 size = qFromLittleEndian<quint32>(head.constData() + InfoStart + 116);
    if (size == 0 || size > MaxProfileBytes || !device->seek(qint64(InfoStart) + offset))
        return QByteArray();
    const QByteArray profile = device->read(size);
    return profile.size() == qsizetype(size) ? profile : QByteArray();
}

} // namespace

QImage ReadJpegInColour(QIODevice* device, const JpegHeader& header, const QSize& scaled, const QByteArray& target)
{
    const qsizetype limit = qsizetype(QImageReader::allocationLimit()) * 1024 * 1024;
    const JpegPixels pixels = DecodeJpeg(device, scaled, limit > 0 ? limit : std::numeric_limits<qsizetype>::max());
    if (pixels.image.isNull())
        return QImage();
    QImage image = pixels.inks
        ? Colour::ConvertCmyk(pixels.image.constBits(), pixels.image.width(), pixels.image.height(),
                              pixels.image.bytesPerLine(),
                              pixels.adobe ? Colour::CmykSamples::Inverted : Colour::CmykSamples::Plain,
                              header.iccProfile, target)
        : Colour::Convert(pixels.image, header.iccProfile, target);
    if (scaled.isValid() && image.size() != scaled)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Transformed(image, OrientationTransformation(header.orientation));
}

QImage ReadJpegByReader(QImageReader& reader, const JpegHeader& jpeg, const QByteArray& target)
{
    // Turned by the orientation JpegHeader read, as every other JPEG is, not by Qt's own reading.
    reader.setAutoTransform(false);
    const QImage read = Colour::Convert(reader.read(), jpeg.iccProfile, target);
    return Transformed(read, OrientationTransformation(jpeg.orientation));
}

QImage ReadInColour(QImageReader& reader, const JpegHeader& jpeg, const QByteArray& target)
{
    // The container is told by the content, as the reader tells it when a file's suffix is wrong.
    QIODevice* device = reader.device();
    if (jpeg.valid) {
        const QImage image = fromStart(device, [&](QIODevice* d) { return ReadJpegInColour(d, jpeg, reader.scaledSize(), target); });
        if (!image.isNull() || DecodeCancelled())
            return image;
        return ReadJpegByReader(reader, jpeg, target);
    }
    const bool bmp = device && fromStart(device, [](QIODevice* d) { return d->peek(2); }) == "BM";
    const QByteArray profile = bmp ? fromStart(device, bmpProfile) : QByteArray();
    const QImage image = reader.read();
    // Other formats' profiles as the reader found them.
    return Colour::Convert(image, bmp ? profile : image.colorSpace().iccProfile(), target);
}

} // namespace rt
