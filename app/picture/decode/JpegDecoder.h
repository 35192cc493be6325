#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

namespace rt {

// A JPEG's pixels as libjpeg gives them.
struct JpegPixels
{
    // RGB32 for colour and Grayscale8 for grey. Four-component files (CMYK, or YCCK turned into
    // CMYK) hold their four ink bytes in each pixel of an RGB32 image, to be converted.
    QImage image;
    bool inks = false;
    // An Adobe marker was present: the inks are stored inverted.
    bool adobe = false;
};

// Decodes the JPEG that `device` holds from its current position, reduced in libjpeg's DCT by the
// smallest of its M/8 steps that still covers `scaled`, as Qt's reader chooses it (the full size
// when `scaled` is invalid). The file is read in large pieces, so that libjpeg's Huffman decoder
// keeps to its fast path, which a short buffer leaves at the end of every piece. A null image when
// libjpeg gives up, the file has other than 1, 3 or 4 components, or its pixels would take more
// than `maxBytes`, or when the decode was cancelled (DecodeCancelled) part-way. A file that ends
// early is shown grey below its last row, as libjpeg leaves it.
JpegPixels DecodeJpeg(QIODevice* device, const QSize& scaled, qsizetype maxBytes);

} // namespace rt
