#include "app/picture/decode/ReaderSetup.h"

#include "app/picture/decode/JpegHeader.h"
#include "app/picture/decode/Orientation.h"
#include "app/picture/imageformats/pcx/pcx_p.h"

#include <QIODevice>

namespace rt {
namespace {

// An icon file holds several images; the largest one is the one worth showing.
void jumpToLargestImage(QImageReader& reader)
{
    const int count = reader.imageCount();
    if (count <= 1)
        return;
    int best = 0;
    qint64 bestArea = -1;
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    reader.jumpToImage(best);
}

// JPEG reduces in its DCT by a half, a quarter or an eighth for little more than the cost of reading
// the file. The picture is decoded at the smallest of those that covers the target and kept at that
// size, so that a larger frame (a zoom, the preview) is served from it without decoding again.
QSize jpegDecodeSize(const QSize& stored, const QSize& target)
{
    for (const int divisor : {8, 4, 2}) {
        const QSize reduced(stored.width() / divisor, stored.height() / divisor);
        if (!reduced.isEmpty() && reduced.width() >= target.width() && reduced.height() >= target.height())
            return reduced;
    }
    return target;
}

// Qt tells a format from the content by asking each image plugin in turn, loading each one it asks.
// The common formats' signatures name their reader at once; anything else is still told by Qt. PCX
// is named for the linked-in reader, which a PCX plugin installed in Qt's folder would shadow.
void nameFormatBySignature(QImageReader& reader)
{
    QIODevice* device = reader.device();
    if (!device)
        return;
    const QByteArray head = device->peek(8);
    const char* format = head.startsWith("\xFF\xD8\xFF")                        ? "jpeg"
                         : head.startsWith("\x89PNG\r\n\x1A\n")                ? "png"
                         : head.startsWith("GIF87a") || head.startsWith("GIF89a") ? "gif"
                         : head.startsWith("BM")                                  ? "bmp"
                         : PcxHandler::canRead(device)                            ? PcxBuiltInFormat
                                                                                  : nullptr;
    if (!format)
        return;
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
}

// A stretched picture is drawn over the bound whatever its proportions, so each direction is
// reduced by itself. Readers that cannot scale decode at full size and the reader scales smoothly
// after them; JPEG scales in libjpeg's DCT, and the cache reduces it to the bound.
QSize targetFor(const QSize& full, const QSize& bound)
{
    return bound.isValid() ? full.boundedTo(bound) : full;
}

} // namespace

QSize PrepareReader(QImageReader& reader, const QSize& bound, const JpegHeader& jpeg)
{
    nameFormatBySignature(reader);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format == "ico" || format == "cur")
        jumpToLargestImage(reader);
    // The reader scales before it turns the picture, so a turned picture is asked for turned back.
    // A JPEG is turned by its orientation as JpegHeader reads it, which Qt's reader may miss.
    const bool isJpeg = format == "jpeg" || format == "jpg";
    const auto transformation = isJpeg && jpeg.valid ? OrientationTransformation(jpeg.orientation) : reader.transformation();
    const bool turned = transformation & QImageIOHandler::TransformationRotate90;
    const QSize stored = reader.size();
    if (!stored.isValid())
        return QSize();
    const QSize full = turned ? stored.transposed() : stored;
    const QSize target = targetFor(full, bound);
    if (target != full) {
        const QSize storedTarget = turned ? target.transposed() : target;
        reader.setScaledSize(isJpeg ? jpegDecodeSize(stored, storedTarget) : storedTarget);
    }
    return full;
}

QSize JpegScaledSize(const QSize& stored, const QSize& bound)
{
    const QSize target = targetFor(stored, bound);
    return target == stored ? QSize() : jpegDecodeSize(stored, target);
}

} // namespace rt
