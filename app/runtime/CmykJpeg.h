#pragma once

#include <QByteArray>
#include <QSize>

namespace rt {

// The ink samples of a four-component JPEG (CMYK, or YCCK turned into CMYK), four bytes a pixel.
struct CmykPixels
{
    QByteArray samples;
    int width = 0;
    int height = 0;
    // An Adobe marker was present: the inks are stored inverted.
    bool adobe = false;
};

// Decodes `file`, a CMYK or YCCK JPEG, reduced in libjpeg's DCT by the largest of 1/2, 1/4 and 1/8
// that still covers `bound` (no reduction when the bound is invalid). Empty samples when the file
// cannot be decoded, has other than four components or is larger than `maxBytes` of samples.
CmykPixels DecodeCmykJpeg(const QByteArray& file, const QSize& bound, qsizetype maxBytes);

} // namespace rt
