#pragma once

#include <QByteArray>
#include <QImage>

class QIODevice;
class QImageReader;

namespace rt {

struct JpegHeader;

// Reads the reader's picture, at its scaled size and turned upright, in the colours of the `target`
// profile (empty for sRGB): converted from the profile the file embeds (JPEG APP2, BMP V5), or from
// sRGB without one. `jpeg` is the header of the reader's device, read from its start (invalid for
// another format). JPEGs are decoded here, CMYK and YCCK ones from their inks, and turned by their
// EXIF orientation as JpegHeader reads it; everything else, and a JPEG that libjpeg gives up on, by
// the reader, which turns other formats as Qt reads them when asked to.
QImage ReadInColour(QImageReader& reader, const JpegHeader& jpeg, const QByteArray& target);

// The JPEG that `device` holds from its position, whose header is `header`, decoded at `scaled`
// (invalid: whole; in the directions the file stores) in the colours of `target`, then turned by the
// header's orientation. Null when libjpeg gives up on it.
QImage ReadJpegInColour(QIODevice* device, const JpegHeader& header, const QSize& scaled, const QByteArray& target);

// A JPEG that libjpeg gave up on, whose header is `jpeg`, read by the reader, which may still show
// part of it: in the colours of `target` and turned by the header's orientation.
QImage ReadJpegByReader(QImageReader& reader, const JpegHeader& jpeg, const QByteArray& target);

} // namespace rt
