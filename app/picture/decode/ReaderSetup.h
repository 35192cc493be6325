#pragma once

#include <QImageReader>
#include <QSize>

namespace rt {

struct JpegHeader;

// Sets `reader` up for a decode at `bound` device pixels as pictures are shown: the format named by
// its signature where that is JPEG, PNG, GIF or BMP (told by Qt from the content otherwise), the
// largest image of an icon, the EXIF orientation applied, each direction reduced to the bound by
// itself, a JPEG at the DCT reduction that covers it. An empty bound asks for the full size.
// `jpeg` is the header of the reader's device, read from its start (invalid for another format);
// a JPEG is turned by its orientation. Returns the size of the file's own picture as shown, invalid
// when the reader cannot tell it before decoding. PCX goes to the linked-in reader, whatever PCX
// plugin Qt has installed.
QSize PrepareReader(QImageReader& reader, const QSize& bound, const JpegHeader& jpeg);

// The scaled size PrepareReader asks of a reader for a JPEG stored at `stored`, with `bound` in the
// directions the file stores; invalid when it is decoded whole.
QSize JpegScaledSize(const QSize& stored, const QSize& bound);

} // namespace rt
