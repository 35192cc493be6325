#pragma once

#include <QSize>

class QImageReader;

namespace rt {

struct JpegHeader;

// The memory that decoding the reader's current image at `scaledSize` (invalid: at its stored size)
// holds at its peak, from what the file's header declares: the pictures the decoder writes (the
// stored size and the scaled one, or the scaled one alone for readers that reduce as they decode) and,
// for a progressive or multi-scan JPEG, the coefficients of the whole frame that the decoder keeps
// whatever the scale. -1 when a JPEG's header cannot be read, which its decoder would refuse too.
// On a sequential device the JPEG header is read where the device stands, so call it before the
// reader has read anything there.
qint64 DecodeBytes(QImageReader& reader, const QSize& scaledSize);

// The same for the JPEG whose header is `header`.
qint64 JpegDecodeBytes(const JpegHeader& header, const QSize& scaledSize);

// Whether a decode that holds `bytes` stays within QImageReader::allocationLimit().
bool FitsAllocationLimit(qint64 bytes);

// Whether that decode stays within QImageReader::allocationLimit().
bool DecodeFitsAllocationLimit(QImageReader& reader, const QSize& scaledSize);

} // namespace rt
