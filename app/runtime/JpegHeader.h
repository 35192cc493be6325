#pragma once

#include <QByteArray>

class QIODevice;

namespace rt {

// What a JPEG declares before its first scan: enough to weigh a decode before starting it, and the
// colour information the decoder leaves behind.
struct JpegHeader
{
    bool valid = false; // a start of image and a frame header with sane values
    int sofMarker = 0; // 0xC0..0xCF, the frame's coding process
    bool progressive = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int maxHSampling = 0;
    int maxVSampling = 0;
    int blocksPerMcu = 0; // the sum over the components of their horizontal by vertical sampling
    // 1 when the first scan holds every component of a sequential frame, so the decoder can stream
    // it; 0 when the file has, or may have, more scans than that.
    int scanCount = 0;
    // An APP1 segment, where EXIF data (and so an orientation) or XMP is kept.
    bool hasApp1 = false;
    bool hasAdobe = false;
    int adobeTransform = -1;
    // The APP2 ICC_PROFILE chunks joined in their sequence order; empty when there are none, or when
    // one is missing, duplicated or disagrees with the others on their count.
    QByteArray iccProfile;
};

// Reads the markers from the device's position up to the first scan with peek, so the device is
// left where it was. Reads no further than a few MiB, enough for the largest ICC profile.
JpegHeader ReadJpegHeader(QIODevice* device);

} // namespace rt
