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

JpegHeader HeaderFromStart(QIODevice* device)
{
    if (device->isSequential())
        return ReadJpegHeader(device);
    // The reader may already have read its way into the file to find the size or the orientation.
    const qint64 position = device->pos();
    if (!device->seek(0))
        return JpegHeader();
    const JpegHeader header = ReadJpegHeader(device);
    device->seek(position);
    return header;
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

} // namespace

qint64 JpegDecodeBytes(const JpegHeader& header, const QSize& scaledSize)
{
    if (!header.valid)
        return -1;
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

qint64 DecodeBytes(QImageReader& reader, const QSize& scaledSize)
{
    // Told by the content, as the reader tells it when the name's suffix is wrong.
    if (reader.device() && StartsAsJpeg(reader.device()))
        return JpegDecodeBytes(HeaderFromStart(reader.device()), scaledSize);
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

bool FitsAllocationLimit(qint64 bytes)
{
    const int limitMiB = QImageReader::allocationLimit();
    return bytes >= 0 && (limitMiB <= 0 || bytes <= qint64(limitMiB) << 20);
}

bool DecodeFitsAllocationLimit(QImageReader& reader, const QSize& scaledSize)
{
    return FitsAllocationLimit(DecodeBytes(reader, scaledSize));
}

} // namespace rt
