#include "app/picture/decode/DecodeBudget.h"

#include "app/picture/decode/JpegHeader.h"
#include "app/picture/imageformats/pcx/pcx_p.h"

#include <QIODevice>
#include <QImageReader>

namespace rt {
namespace {

// As Qt's own check does, every picture is counted at 32 bits a pixel.
qint64 ImageBytes(const QSize& size)
{
    return qint64(qMax(size.width(), 0)) * qMax(size.height(), 0) * 4;
}

bool StartsAsJpeg(QIODevice* device)
{
    if (device->isSequential())
        return device->peek(2) == "\xFF\xD8";
    const qint64 position = device->pos();
    if (!device->seek(0))
        return false;
    const bool jpeg = device->peek(2) == "\xFF\xD8";
    device->seek(position);
    return jpeg;
}

// The picture libjpeg writes, weighed at the largest of 1/2, 1/4 and 1/8 that stays at or above the
// asked size: the M/8 step the decoder takes is never larger. The rest of the way is a smooth
// scaling of that picture.
QSize DctScaled(const QSize& full, const QSize& scaledSize)
{
    if (!scaledSize.isValid() || scaledSize.isEmpty())
        return full;
    const int ratio = qMin(full.width() / scaledSize.width(), full.height() / scaledSize.height());
    const int denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
    return QSize((full.width() + denominator - 1) / denominator, (full.height() + denominator - 1) / denominator);
}

// What the JPEG whose header is `header` holds at its peak, decoded at `scaledSize`.
qint64 JpegDecodeBytes(const JpegHeader& header, const QSize& scaledSize)
{
    const QSize full(header.width, header.height);
    const QSize decoded = DctScaled(full, scaledSize);
    qint64 bytes = ImageBytes(decoded);
    if (scaledSize.isValid() && scaledSize != decoded)
        bytes += ImageBytes(scaledSize);
    // A sequential frame whose first scan holds every component streams; any other keeps 64
    // coefficients of 16 bits for every block of the frame until its last scan.
    if (header.progressive || header.scanCount != 1) {
        const qint64 mcuColumns = (header.width + 8 * header.maxHSampling - 1) / (8 * header.maxHSampling);
        const qint64 mcuRows = (header.height + 8 * header.maxVSampling - 1) / (8 * header.maxVSampling);
        bytes += mcuColumns * mcuRows * header.blocksPerMcu * 64 * 2;
    }
    return bytes;
}

// The same for the reader's current image, of a format other than JPEG.
qint64 ReaderDecodeBytes(QImageReader& reader, const QSize& scaledSize)
{
    // Our PCX reader writes the reduced picture straight from the rows as they come.
    if (reader.format() == PcxBuiltInFormat && scaledSize.isValid())
        return ImageBytes(scaledSize);
    // The other readers decode the stored size, then the picture is scaled.
    const QSize full = reader.size();
    qint64 bytes = ImageBytes(full);
    if (scaledSize.isValid() && scaledSize != full)
        bytes += ImageBytes(scaledSize);
    return bytes;
}

} // namespace

DecodeWeight WeighDecode(const JpegHeader& jpeg, QImageReader* reader, const QSize& scaledSize, qint64 heldBytes)
{
    // A JPEG is told by the content, as the reader tells it when the name's suffix is wrong.
    if (!jpeg.valid && (!reader || (reader->device() && StartsAsJpeg(reader->device()))))
        return DecodeWeight::DamagedJpeg;
    const qint64 bytes = jpeg.valid ? JpegDecodeBytes(jpeg, scaledSize) : ReaderDecodeBytes(*reader, scaledSize);
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) << 20;
    return limitBytes <= 0 || heldBytes + bytes <= limitBytes ? DecodeWeight::Fits : DecodeWeight::OverLimit;
}

} // namespace rt
