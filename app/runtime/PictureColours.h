#pragma once

#include <QByteArray>
#include <QImage>

class QIODevice;
class QImageReader;

namespace rt {

struct JpegHeader;

// Reads the reader's picture, at its scaled size and with its transformation applied, in the
// colours of the `target` profile (empty for sRGB): converted from the profile the file embeds (JPEG
// APP2, BMP V5), or from sRGB without one. JPEGs are decoded here, CMYK and YCCK ones from their
// inks; everything else, and a JPEG that libjpeg gives up on, by the reader.
QImage ReadInColour(QImageReader& reader, const QByteArray& target);
// The same, for a device whose JPEG header, read from its start, is `jpeg` (invalid for another format).
QImage ReadInColour(QImageReader& reader, const JpegHeader& jpeg, const QByteArray& target);

// The JPEG that `device` holds from its position, whose header is `header`, decoded at `scaled`
// (invalid: whole) in the colours of `target`, and not turned. Null when libjpeg gives up on it.
QImage ReadJpegInColour(QIODevice* device, const JpegHeader& header, const QSize& scaled, const QByteArray& target);

} // namespace rt
