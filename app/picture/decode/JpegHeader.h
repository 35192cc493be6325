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
    // The EXIF orientation, 1 to 8, of the first APP1 segment that holds EXIF data; 1 (upright)
    // when there is none or it names no valid orientation.
    int orientation = 1;
    bool hasAdobe = false;
    int adobeTransform = -1;
    // The APP2 ICC_PROFILE chunks joined in their sequence order; empty when there are none, or when
    // one is missing, duplicated or disagrees with the others on their count.
    QByteArray iccProfile;
};

// Reads the markers from the device's position up to the first scan with peek, so the device is
// left where it was. Reads no further than a few MiB, enough for the largest ICC profile.
JpegHeader ReadJpegHeader(QIODevice* device);

// The orientation, 1 to 8, that the TIFF structure of an EXIF block (the APP1 payload after its
// "Exif\0\0") gives in its first IFD, else in its second (the thumbnail's); 1 when neither holds a
// valid one. Either byte order and any integer type are read, as cameras write them; nothing
// outside the block is read.
int ExifOrientation(const QByteArray& tiff);

} // namespace rt
