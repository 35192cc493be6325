#pragma once

#include <QByteArray>
#include <QImage>

class QImageReader;

namespace rt {

// Reads the reader's picture, at its scaled size and with its transformation applied, in the
// colours of the `target` profile (empty for sRGB): converted from the profile the file embeds (JPEG
// APP2, BMP V5), or from sRGB without one. CMYK and YCCK JPEGs are decoded here, from their inks;
// everything else by the reader.
QImage ReadInColour(QImageReader& reader, const QByteArray& target);

} // namespace rt
