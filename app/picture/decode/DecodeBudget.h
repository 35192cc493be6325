#pragma once

#include <QSize>

class QImageReader;

namespace rt {

struct JpegHeader;

// How a decode about to start stands against QImageReader::allocationLimit().
enum class DecodeWeight {
    Fits,
    OverLimit,
    // The content starts as a JPEG whose header cannot be read, which its decoder would refuse too.
    DamagedJpeg,
};

// The one weighing of every decode, made before its decoder runs, from what the file's header
// declares: the memory that decoding at `scaledSize` (in the directions the file stores; invalid:
// at its stored size) holds at its peak, on top of `heldBytes` that the caller keeps. The peak is
// the pictures the decoder writes (the stored size and the scaled one, or the scaled one alone for
// decoders that reduce as they decode) and, for a progressive or multi-scan JPEG, the coefficients
// of the whole frame that the decoder keeps whatever the scale.
// A JPEG is weighed by `jpeg`, its header read from the device's start, whether libjpeg or the
// reader decodes it; anything else by what `reader`'s current image declares. `reader` is null when
// libjpeg is to decode.
DecodeWeight WeighDecode(const JpegHeader& jpeg, QImageReader* reader, const QSize& scaledSize, qint64 heldBytes = 0);

} // namespace rt
