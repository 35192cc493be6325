#pragma once

#include <QByteArray>
#include <QImage>

class QImageReader;

namespace rt {

// Reads the reader's picture, at its scaled size and with its transformation applied, in the
// colours of the `target` profile (empty for sRGB): converted from the profile the file embeds (JPEG
// APP2, BMP V5), or from sRGB without one. JPEGs are decoded here, CMYK and YCCK ones from their
// inks; everything else, and a JPEG that libjpeg gives up on, by the reader.
QImage ReadInColour(QImageReader& reader, const QByteArray& target);

} // namespace rt
