#include "pcx_p.h"

#include <QByteArray>
#include <QIODevice>
#include <QImageReader>
#include <QVariant>
#include <QtAlgorithms>
#include <QtEndian>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

// A loadable plugin warns about damaged files as image plugins do; built into the viewer, which keeps
// no log, it is silent unless QT_LOGGING_RULES asks for its lines.
#ifdef QT_STATICPLUGIN
Q_LOGGING_CATEGORY(lcPcx, "tavrel.imageformats.pcx", QtCriticalMsg)
#else
Q_LOGGING_CATEGORY(lcPcx, "tavrel.imageformats.pcx", QtWarningMsg)
#endif

namespace {

constexpr quint8 kManufacturer = 0x0A;
constexpr quint8 kVgaPaletteMarker = 0x0C;
constexpr qsizetype kVgaPaletteSize = 1 + 256 * 3;
constexpr int kMaxSide = 0xFFFF;
// A run packs at most 63 bytes into two; a claimed size the data could not fill even
// at that rate is not a truncated file but a bogus header.
constexpr qint64 kMaxExpansion = 64;

constexpr QRgb kEgaPalette[16] = {
    0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
    0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff,
};
// CGA palette 1, high intensity, on black: what 4-colour files without a palette were drawn with.
constexpr QRgb kCgaPalette[4] = {0xff000000, 0xff55ffff, 0xffff55ff, 0xffffffff};

quint16 le16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

bool isKnownLayout(quint8 bits, quint8 planes)
{
    switch (bits) {
    case 1:
        return planes >= 1 && planes <= 4;
    case 2:
    case 4:
        return planes == 1;
    case 8:
        return planes == 1 || planes == 3 || planes == 4;
    default:
        return false;
    }
}

// The RLE (or raw) pixel data read as one byte stream: runs may straddle planes and
// scan lines, so the pending run survives between calls. The data comes either from
// memory or from a device in blocks, which keeps a large file out of memory.
class PixelStream
{
public:
    // Reads `size` bytes of pixel data from `device` or, when it is null, from `memory`.
    PixelStream(QIODevice *device, const uchar *memory, qint64 size, bool rle)
        : m_device(device), m_left(size), m_rle(rle)
    {
        if (!m_device) {
            m_p = memory;
            m_end = memory + size;
            m_left = 0;
        }
    }

    // Fills up to n bytes and returns how many it wrote: fewer only when the data ran out.
    qsizetype read(uchar *dst, qsizetype n)
    {
        qsizetype done = 0;
        while (true) {
            done += m_rle ? decode(dst + done, n - done) : copy(dst + done, n - done);
            if (done == n || !refill())
                return done;
        }
    }

private:
    static constexpr qint64 kBlock = 256 * 1024;

    bool atEnd() const { return !m_device || m_left == 0; }

    // Keeps what is left of the block (a run marker cut off from its value) and reads
    // the next one; false once the data is used up.
    bool refill()
    {
        const qsizetype kept = m_end - m_p;
        if (atEnd())
            return false;
        if (m_block.empty())
            m_block.resize(size_t(kBlock));
        if (kept > 0)
            std::memmove(m_block.data(), m_p, size_t(kept));
        const qint64 want = std::min(kBlock - kept, m_left);
        const qint64 got = m_device->read(reinterpret_cast<char *>(m_block.data()) + kept, want);
        m_left = got > 0 ? m_left - got : 0;
        m_p = m_block.data();
        m_end = m_p + kept + std::max<qint64>(got, 0);
        return got > 0 || kept > 0;
    }

    qsizetype copy(uchar *dst, qsizetype n)
    {
        const qsizetype k = std::min<qsizetype>(n, m_end - m_p);
        if (k > 0)
            std::memcpy(dst, m_p, size_t(k));
        m_p += k;
        return k;
    }

    // Writes a run into [o, oe), keeping what does not fit for the next call.
    uchar *run(uchar *o, uchar *oe, uint count, uchar v)
    {
        const qsizetype room = oe - o;
        if (count == 1) {
            *o = v;
            return o + 1;
        }
        if (qsizetype(count) <= room) {
            std::memset(o, v, count);
            return o + count;
        }
        std::memset(o, v, size_t(room));
        m_runLeft = count - uint(room);
        m_runValue = v;
        return oe;
    }

    static constexpr uint kShortRun = 8;

    // A run inside a block, where there is room for an 8-byte store: short runs, nearly all of
    // them in photos, take one such store; longer ones may leave a rest for the next call.
    uchar *blockRun(uchar *o, uchar *oe, uint count, uchar v)
    {
        if (count <= kShortRun) {
            const quint64 splat = v * 0x0101010101010101ull;
            std::memcpy(o, &splat, 8);
            return o + count;
        }
        return run(o, oe, count, v);
    }

    qsizetype decode(uchar *dst, qsizetype n)
    {
        uchar *o = dst;
        uchar *const oe = dst + n;
        if (m_runLeft) {
            const qsizetype k = std::min<qsizetype>(m_runLeft, n);
            std::memset(o, m_runValue, size_t(k));
            o += k;
            m_runLeft -= uint(k);
        }

        const uchar *p = m_p;
        const uchar *const e = m_end;
        // 64 input bytes at a time: find the run markers among them without a
        // byte-by-byte walk, then copy the literals between markers in wide moves.
        // Blocks may read up to 96 bytes ahead and write up to kBlockRoom bytes ahead.
        while (e - p >= 96 && oe - o >= kBlockRoom) {
            const quint64 markers = runMarkers(highBytes(p));
            if (markers == kAllPairs) {
                // Bright, noisy areas: every byte is escaped, 32 marker-value pairs.
                const uint used = decodePairs(o, oe, p);
                p += used;
                continue;
            }
            // A marker in the last byte has its value outside the block: leave it for the next.
            const uint end = 64 - uint(markers >> 63);
            quint64 pending = markers & ~(1ull << 63);
            uint at = 0;
            bool restart = false;
            while (pending) {
                const uint pos = qCountTrailingZeroBits(pending);
                pending &= pending - 1;
                o = copyLiterals(o, p + at, pos - at);
                const uint count = p[pos] & 0x3Fu;
                const uchar v = p[pos + 1];
                at = pos + 2;
                o = blockRun(o, oe, count, v);
                if (count > kShortRun && oe - o < kBlockRoom) {
                    restart = true;
                    break;
                }
            }
            if (restart) {
                p += at;
                continue;
            }
            o = copyLiterals(o, p + at, end - at);
            p += end;
        }
        // Near the ends of the line and of the data: one byte at a time. Each step
        // takes at most two input bytes, so one bound check covers it.
        while (o < oe && e - p >= 2) {
            const uchar b = *p++;
            if (b < 0xC0)
                *o++ = b;
            else
                o = run(o, oe, b & 0x3F, *p++);
        }
        // At the very end, a lone byte is a literal or a marker whose value is missing.
        if (o < oe && p < e && atEnd()) {
            if (*p < 0xC0)
                *o++ = *p;
            ++p;
        }
        m_p = p;
        return o - dst;
    }

    static constexpr quint64 kAllPairs = 0x5555555555555555ull;

    // Decodes the 32 marker-value pairs at p into o; returns the input bytes used,
    // fewer than 64 when a long run leaves too little room for the next block.
    uint decodePairs(uchar *&o, uchar *oe, const uchar *p)
    {
        for (uint at = 0; at < 64; at += 16) {
            if (singlePairs(p + at, o))
                continue;
            for (uint i = at; i < at + 16; i += 2) {
                const uint count = p[i] & 0x3Fu;
                o = blockRun(o, oe, count, p[i + 1]);
                if (count > kShortRun && oe - o < kBlockRoom)
                    return i + 2;
            }
        }
        return 64;
    }

    // When all 8 pairs at p are runs of one, stores their values at o and advances it.
    static bool singlePairs(const uchar *p, uchar *&o)
    {
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i markers = _mm_and_si128(x, _mm_set1_epi16(0x00FF));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(markers, _mm_set1_epi16(0x00C1))) != 0xFFFF)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(_mm_srli_epi16(x, 8), x));
#else
        for (int k = 0; k < 16; k += 2) {
            if (p[k] != 0xC1)
                return false;
        }
        for (int k = 0; k < 8; ++k)
            o[k] = p[2 * k + 1];
#endif
        o += 8;
        return true;
    }

    // Bit i set when p[i] >= 0xC0, for 64 bytes.
    static quint64 highBytes(const uchar *p)
    {
        quint64 bits = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i c0 = _mm_set1_epi8(char(0xC0));
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, c0), x));
            bits |= quint64(uint(mask) & 0xFFFFu) << (16 * k);
        }
#else
        for (int k = 0; k < 8; ++k) {
            quint64 w;
            std::memcpy(&w, p + 8 * k, 8);
            w = qFromLittleEndian(w);
            const quint64 top = (w & (w << 1) & 0x8080808080808080ull) >> 7;
            bits |= ((top * 0x0102040810204080ull) >> 56) << (8 * k);
        }
#endif
        return bits;
    }

    // Of a row of high bytes, the first, third, ... are markers and the others the
    // values they repeat; a subtraction carries that parity along every row at once.
    static quint64 runMarkers(quint64 high)
    {
        constexpr quint64 odd = 0xAAAAAAAAAAAAAAAAull;
        return ((((high << 1) | odd) - high) ^ odd) & high;
    }

    // Copies n <= 64 literals, writing up to 64 bytes.
    static uchar *copyLiterals(uchar *o, const uchar *src, uint n)
    {
        std::memcpy(o, src, 32);
        if (n > 32)
            std::memcpy(o + 32, src + 32, 32);
        return o + n;
    }

    // What a block may write past o: 64 input bytes expand to at most 256 bytes of
    // short runs, and the last literal copy writes up to 64.
    static constexpr qsizetype kBlockRoom = 256 + 64;

    QIODevice *m_device;
    qint64 m_left; // bytes still to read from the device
    bool m_rle;
    const uchar *m_p = nullptr;
    const uchar *m_end = nullptr;
    std::vector<uchar> m_block;
    uint m_runLeft = 0;
    uchar m_runValue = 0;
};

QList<QRgb> smallPalette(const PcxHeader &h, int colours)
{
    const auto begin = h.palette.begin();
    const bool empty = std::all_of(begin, begin + colours * 3, [](quint8 c) { return c == 0; });
    QList<QRgb> table(colours);
    // Version 3 files carry no palette; an all-black one is a writer that left it out.
    if (h.version == 3 || empty) {
        const QRgb *fallback = (h.bitsPerPixel == 2) ? kCgaPalette : kEgaPalette;
        std::copy(fallback, fallback + colours, table.begin());
    } else {
        for (int i = 0; i < colours; ++i)
            table[i] = qRgb(h.palette[i * 3], h.palette[i * 3 + 1], h.palette[i * 3 + 2]);
    }
    return table;
}

QList<QRgb> vgaPalette(const uchar *p)
{
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i, p += 3)
        table[i] = qRgb(p[0], p[1], p[2]);
    return table;
}

QList<QRgb> greyPalette()
{
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

bool exceedsAllocationLimit(QSize size, QImage::Format format)
{
    const int limitMiB = QImageReader::allocationLimit();
    if (limitMiB <= 0)
        return false;
    // Qt's own check counts every picture at 32 bits per pixel at least; so does this one,
    // so that a picture passing it is never refused by allocateImage() later.
    const qint64 depth = std::max<qint64>(QImage::toPixelFormat(format).bitsPerPixel(), 32);
    const qint64 bytesPerLine = ((qint64(size.width()) * depth + 31) >> 5) << 2;
    return bytesPerLine * size.height() > (qint64(limitMiB) << 20);
}

// Reads up to `limit` bytes, in pieces, so that memory grows only with the data there is.
QByteArray readAtMost(QIODevice *device, qint64 limit)
{
    constexpr qint64 kPiece = 1024 * 1024;
    QByteArray data;
    while (data.size() < limit) {
        const QByteArray piece = device->read(std::min(kPiece, limit - data.size()));
        if (piece.isEmpty())
            break;
        data += piece;
    }
    return data;
}

// Each pixel layout unpacks one scan line set (every plane of one line) into a row of the
// picture: indices for the palette layouts, 32-bit pixels for the 24- and 32-bit ones.
using Unpack = void (*)(const uchar *line, uchar *row, int width, qsizetype bytesPerLine, int planes);

// One plane of 1-bit pixels, kept packed as they are.
void copyMonoBits(const uchar *line, uchar *row, int width, qsizetype, int)
{
    std::memcpy(row, line, size_t((width + 7) / 8));
}

// 1-bit planes: each plane gives one bit of the index, plane 0 the lowest.
void unpackBitPlanes(const uchar *line, uchar *row, int width, qsizetype bytesPerLine, int planes)
{
    for (int x = 0; x < width; ++x) {
        const int byte = x >> 3;
        const int shift = 7 - (x & 7);
        uchar index = 0;
        for (int p = 0; p < planes; ++p)
            index |= uchar(((line[p * bytesPerLine + byte] >> shift) & 1) << p);
        row[x] = index;
    }
}

// CGA's 2 bits a pixel, four pixels to a byte, the first in the top bits.
void unpackCga(const uchar *line, uchar *row, int width, qsizetype, int)
{
    for (int x = 0; x < width; ++x)
        row[x] = (line[x >> 2] >> (6 - 2 * (x & 3))) & 3;
}

// 4 bits a pixel, two pixels to a byte, the first in the top half.
void unpackNibbles(const uchar *line, uchar *row, int width, qsizetype, int)
{
    for (int x = 0; x < width; ++x)
        row[x] = (x & 1) ? (line[x >> 1] & 0x0F) : (line[x >> 1] >> 4);
}

// 8-bit indices into the 256-colour palette, as they are.
void copyIndices(const uchar *line, uchar *row, int width, qsizetype, int)
{
    std::memcpy(row, line, size_t(width));
}

// 24- and 32-bit: one plane a channel, red, green, blue, then alpha when there are four.
void interleavePlanes(const uchar *line, uchar *row, int width, qsizetype bytesPerLine, int planes)
{
    const uchar *r = line;
    const uchar *g = line + bytesPerLine;
    const uchar *b = line + 2 * bytesPerLine;
    auto *out = reinterpret_cast<quint32 *>(row);
    if (planes == 3) {
        for (int x = 0; x < width; ++x)
            out[x] = 0xff000000u | (quint32(r[x]) << 16) | (quint32(g[x]) << 8) | b[x];
        return;
    }
    const uchar *a = line + 3 * bytesPerLine;
    for (int x = 0; x < width; ++x)
        out[x] = (quint32(a[x]) << 24) | (quint32(r[x]) << 16) | (quint32(g[x]) << 8) | b[x];
}

Unpack unpackerFor(const PcxHeader &h)
{
    switch (h.bitsPerPixel) {
    case 1:
        return h.planes == 1 ? copyMonoBits : unpackBitPlanes;
    case 2:
        return unpackCga;
    case 4:
        return unpackNibbles;
    default:
        return h.planes == 1 ? copyIndices : interleavePlanes;
    }
}

// Reads the scan line sets one by one and hands each to use(line, y); a line the data ends
// in is padded with zeros. Returns the number of lines that got data.
template<typename Use>
int readLines(PixelStream &stream, qsizetype lineBytes, int height, Use use)
{
    std::vector<uchar> line(static_cast<size_t>(lineBytes));
    for (int y = 0; y < height; ++y) {
        const qsizetype got = stream.read(line.data(), lineBytes);
        if (got == 0)
            return y;
        if (got < lineBytes) {
            std::memset(line.data() + got, 0, size_t(lineBytes - got));
            use(line.data(), y);
            return y + 1;
        }
        use(line.data(), y);
    }
    return height;
}

// Decodes the whole picture into `image`; rows the data does not reach are zeroed.
int decodeWhole(QImage &image, PixelStream &stream, const PcxHeader &h)
{
    const Unpack unpack = unpackerFor(h);
    const int width = h.width();
    const qsizetype bytesPerLine = h.bytesPerLine;
    const int planes = h.planes;
    const int rows = readLines(stream, bytesPerLine * planes, image.height(), [&](const uchar *line, int y) {
        unpack(line, image.scanLine(y), width, bytesPerLine, planes);
    });
    for (int y = rows; y < image.height(); ++y)
        std::memset(image.scanLine(y), 0, size_t(image.bytesPerLine()));
    return rows;
}

// Shrinks a picture as its rows arrive to a size no larger in either direction: each pixel of
// the result is the mean of the source area it covers, the pixels on the area's edges counting
// by the share of them inside it. The pixels are premultiplied.
class BoxFilter
{
public:
    BoxFilter(QSize from, QImage *into)
        : m_from(from), m_into(into), m_spans(size_t(into->width())), m_rowSums(size_t(into->width()) * 4),
          m_sums(size_t(into->width()) * 4), m_scale(1.0 / (double(from.width()) * from.height()))
    {
        // Along a row, in units of a result pixel's share of a source pixel: source pixel x
        // covers [x * W, (x + 1) * W) and result pixel X covers [X * w, (X + 1) * w).
        const qint64 w = from.width();
        const qint64 W = into->width();
        for (qint64 X = 0; X < W; ++X) {
            const qint64 begin = X * w;
            const qint64 end = begin + w;
            Span &span = m_spans[size_t(X)];
            span.first = int(begin / W);
            span.last = int((end - 1) / W);
            span.firstWeight = quint32(std::min((span.first + 1) * W, end) - begin);
            span.lastWeight = span.last > span.first ? quint32(end - span.last * W) : 0;
        }
    }

    void addRow(const QRgb *row)
    {
        sumAlongRow(row);
        // Down the picture the same way: source row y covers [y * H, (y + 1) * H) and result
        // row Y covers [Y * h, (Y + 1) * h).
        const qint64 H = m_into->height();
        const qint64 top = m_sourceRow * H;
        const qint64 bottom = top + H;
        const qint64 end = (m_resultRow + 1) * qint64(m_from.height());
        ++m_sourceRow;
        if (bottom < end) {
            addToSums(quint32(H));
            return;
        }
        addToSums(quint32(end - top));
        writeResultRow();
        if (bottom > end)
            addToSums(quint32(bottom - end));
    }

private:
    struct Span
    {
        int first;
        int last;
        quint32 firstWeight;
        quint32 lastWeight;
    };

    void sumAlongRow(const QRgb *row)
    {
        const quint32 inner = quint32(m_into->width());
        quint32 *out = m_rowSums.data();
        for (const Span &span : m_spans) {
            quint32 sum[4] = {};
            for (int x = span.first + 1; x < span.last; ++x)
                for (int c = 0; c < 4; ++c)
                    sum[c] += (row[x] >> (8 * c)) & 0xFF;
            const QRgb first = row[span.first];
            const QRgb last = row[span.last];
            for (int c = 0; c < 4; ++c)
                out[c] = sum[c] * inner + ((first >> (8 * c)) & 0xFF) * span.firstWeight
                    + ((last >> (8 * c)) & 0xFF) * span.lastWeight;
            out += 4;
        }
    }

    void addToSums(quint32 weight)
    {
        for (size_t i = 0; i < m_sums.size(); ++i)
            m_sums[i] += quint64(m_rowSums[i]) * weight;
    }

    void writeResultRow()
    {
        auto *out = reinterpret_cast<QRgb *>(m_into->scanLine(m_resultRow));
        for (int X = 0; X < m_into->width(); ++X) {
            QRgb pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= quint32(double(m_sums[size_t(X) * 4 + c]) * m_scale + 0.5) << (8 * c);
            out[X] = pixel;
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        ++m_resultRow;
    }

    QSize m_from;
    QImage *m_into;
    std::vector<Span> m_spans;
    std::vector<quint32> m_rowSums;
    std::vector<quint64> m_sums;
    double m_scale;
    int m_sourceRow = 0;
    int m_resultRow = 0;
};

// Decodes the picture straight into the smaller `image`, one source row at a time; rows the
// data does not reach count as zero bytes, as in a whole decode.
int decodeReduced(QImage &image, PixelStream &stream, const PcxHeader &h, const QList<QRgb> &colours)
{
    const bool indexed = !colours.isEmpty();
    const Unpack unpack = h.bitsPerPixel == 1 ? unpackBitPlanes : unpackerFor(h);
    const int width = h.width();
    const qsizetype bytesPerLine = h.bytesPerLine;
    const int planes = h.planes;
    QRgb table[256] = {};
    std::copy(colours.begin(), colours.begin() + std::min<qsizetype>(colours.size(), 256), table);
    std::vector<uchar> indices(indexed ? size_t(width) : 0);
    std::vector<QRgb> pixels(static_cast<size_t>(width));
    const auto toPixels = [&](const uchar *line) {
        if (indexed) {
            unpack(line, indices.data(), width, bytesPerLine, planes);
            for (int x = 0; x < width; ++x)
                pixels[size_t(x)] = table[indices[size_t(x)]];
            return;
        }
        unpack(line, reinterpret_cast<uchar *>(pixels.data()), width, bytesPerLine, planes);
        if (planes == 4)
            for (QRgb &pixel : pixels)
                pixel = qPremultiply(pixel);
    };

    BoxFilter filter(QSize(width, h.height()), &image);
    const qsizetype lineBytes = bytesPerLine * planes;
    const int rows = readLines(stream, lineBytes, h.height(), [&](const uchar *line, int) {
        toPixels(line);
        filter.addRow(pixels.data());
    });
    if (rows < h.height()) {
        const std::vector<uchar> zeros(size_t(lineBytes), 0);
        toPixels(zeros.data());
        for (int y = rows; y < h.height(); ++y)
            filter.addRow(pixels.data());
    }
    return rows;
}

// The palette a layout's indices refer to; none for the 24- and 32-bit layouts.
QList<QRgb> paletteFor(const PcxHeader &h, const QByteArray &tail)
{
    if (h.bitsPerPixel == 8 && h.planes == 1) {
        // The 256-colour palette sits at a fixed distance from the end, whatever
        // padding a writer left between the pixel data and it.
        if (tail.size() == kVgaPaletteSize && quint8(tail[0]) == kVgaPaletteMarker)
            return vgaPalette(reinterpret_cast<const uchar *>(tail.constData()) + 1);
        return greyPalette();
    }
    if (h.bitsPerPixel == 1 && h.planes == 1) {
        // Monochrome writers leave the palette blank or inconsistent: 0 is black, 1 white.
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    }
    if (h.imageFormat() == QImage::Format_Indexed8)
        return smallPalette(h, 1 << (h.bitsPerPixel * h.planes));
    return {};
}

// The pixel data after the header: its size, the last bytes that may hold a 256-colour palette
// and, from a sequential device, the data itself, which has to be in memory to reach that end.
struct PixelData
{
    qint64 size = 0;
    QByteArray tail;
    QByteArray memory;
};

bool locatePixelData(QIODevice *device, const PcxHeader &h, PixelData *data)
{
    const bool vgaCapable = h.bitsPerPixel == 8 && h.planes == 1;
    if (device->isSequential()) {
        data->memory = readAtMost(device, h.maxPayload() + (vgaCapable ? kVgaPaletteSize : 0));
        data->size = data->memory.size();
        if (vgaCapable && data->size >= kVgaPaletteSize)
            data->tail = data->memory.right(kVgaPaletteSize);
        return true;
    }
    const qint64 start = device->pos();
    data->size = std::max<qint64>(device->size() - start, 0);
    if (vgaCapable && data->size >= kVgaPaletteSize && device->seek(start + data->size - kVgaPaletteSize)) {
        data->tail = device->read(kVgaPaletteSize);
        if (!device->seek(start)) {
            qCWarning(lcPcx, "Cannot seek back to the PCX pixel data");
            return false;
        }
    }
    return true;
}

} // namespace

PcxHeader PcxHeader::parse(const uchar *d)
{
    PcxHeader h;
    h.manufacturer = d[0];
    h.version = d[1];
    h.encoding = d[2];
    h.bitsPerPixel = d[3];
    h.xMin = le16(d + 4);
    h.yMin = le16(d + 6);
    h.xMax = le16(d + 8);
    h.yMax = le16(d + 10);
    h.hDpi = le16(d + 12);
    h.vDpi = le16(d + 14);
    std::copy(d + 16, d + 64, h.palette.begin());
    h.planes = d[65];
    h.bytesPerLine = le16(d + 66);
    return h;
}

std::optional<PcxHeader> PcxHeader::peek(QIODevice *device)
{
    if (!device)
        return std::nullopt;
    const QByteArray head = device->peek(Size);
    if (head.size() < Size)
        return std::nullopt;
    return parse(reinterpret_cast<const uchar *>(head.constData()));
}

bool PcxHeader::isPcx() const
{
    const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
    return manufacturer == kManufacturer && knownVersion && encoding <= 1 && isKnownLayout(bitsPerPixel, planes);
}

const char *PcxHeader::validate() const
{
    if (manufacturer != kManufacturer)
        return "not a PCX file (bad manufacturer byte)";
    if (version != 0 && (version < 2 || version > 5))
        return "unknown version";
    if (encoding > 1)
        return "unknown encoding";
    if (!isKnownLayout(bitsPerPixel, planes))
        return "unsupported bits per pixel and plane count";
    if (xMax < xMin || yMax < yMin)
        return "image window is inverted";
    if (width() > kMaxSide || height() > kMaxSide)
        return "image window is too large";
    if (qint64(bytesPerLine) * 8 < qint64(width()) * bitsPerPixel)
        return "bytes per line too small for the image width";
    return nullptr;
}

qint64 PcxHeader::maxPayload() const
{
    // An encoder never needs more than a marker and a value for a byte.
    return isRle() ? 2 * decodedSize() : decodedSize();
}

QImage::Format PcxHeader::imageFormat() const
{
    if (bitsPerPixel == 1 && planes == 1)
        return QImage::Format_Mono;
    if (bitsPerPixel == 8 && planes == 3)
        return QImage::Format_RGB32;
    if (bitsPerPixel == 8 && planes == 4)
        return QImage::Format_ARGB32;
    return QImage::Format_Indexed8;
}

bool PcxHandler::canRead(QIODevice *device)
{
    const std::optional<PcxHeader> h = PcxHeader::peek(device);
    return h && h->isPcx();
}

bool PcxHandler::canRead() const
{
    const std::optional<PcxHeader> &h = peekHeader();
    if (!h || !h->isPcx())
        return false;
    setFormat("pcx");
    return true;
}

const std::optional<PcxHeader> &PcxHandler::peekHeader() const
{
    // Until the device holds a whole header there is nothing to keep: it may yet arrive.
    if (!m_header)
        m_header = PcxHeader::peek(device());
    return m_header;
}

bool PcxHandler::read(QImage *outImage)
{
    QIODevice *dev = device();
    if (!dev)
        return false;
    const std::optional<PcxHeader> &header = peekHeader();
    if (!header) {
        qCWarning(lcPcx, "File too short for a PCX header");
        return false;
    }
    const PcxHeader &h = *header;
    if (const char *error = h.validate()) {
        qCWarning(lcPcx, "Invalid PCX header: %s (version %d, encoding %d, %d bit x %d planes, window %d,%d-%d,%d, "
                         "%d bytes per line)",
                  error, h.version, h.encoding, h.bitsPerPixel, h.planes, h.xMin, h.yMin, h.xMax, h.yMax,
                  h.bytesPerLine);
        return false;
    }

    const QSize size(h.width(), h.height());
    const QSize target = m_scaledSize.isValid() && !m_scaledSize.isEmpty() ? m_scaledSize : size;
    // Shrinking happens as the rows come, so that the whole picture is never held; Qt's smooth
    // scaling enlarges afterwards in a direction that grows.
    const QSize decoded = target.boundedTo(size);
    const bool reduced = decoded != size;
    const QImage::Format format = !reduced ? h.imageFormat()
        : h.imageFormat() == QImage::Format_ARGB32 ? QImage::Format_ARGB32_Premultiplied
                                                   : QImage::Format_RGB32;
    // Checked before any pixel data is read. A sequential device holds the data of the whole
    // picture in memory, so it is weighed at full size even when it is reduced.
    if (exceedsAllocationLimit(decoded, format)
        || (dev->isSequential() && exceedsAllocationLimit(size, h.imageFormat()))) {
        qCWarning(lcPcx, "PCX picture %dx%d exceeds the allocation limit of %d MiB", size.width(), size.height(),
                  QImageReader::allocationLimit());
        return false;
    }
    if (target != size && exceedsAllocationLimit(target, QImage::Format_ARGB32)) {
        qCWarning(lcPcx, "Scaled size %dx%d exceeds the allocation limit of %d MiB", target.width(),
                  target.height(), QImageReader::allocationLimit());
        return false;
    }

    PixelData data;
    if (dev->skip(PcxHeader::Size) != PcxHeader::Size || !locatePixelData(dev, h, &data))
        return false;
    const QList<QRgb> colours = paletteFor(h, data.tail);
    qint64 payloadSize = data.size;
    if (data.tail.size() == kVgaPaletteSize && quint8(data.tail[0]) == kVgaPaletteMarker)
        payloadSize -= kVgaPaletteSize;
    if (payloadSize <= 0) {
        qCWarning(lcPcx, "PCX file holds no pixel data");
        return false;
    }
    if (h.decodedSize() > payloadSize * kMaxExpansion) {
        qCWarning(lcPcx, "PCX data (%lld bytes) cannot hold a %dx%d picture", payloadSize, size.width(),
                  size.height());
        return false;
    }

    QImage image;
    if (!QImageIOHandler::allocateImage(decoded, format, &image)) {
        qCWarning(lcPcx, "Cannot allocate a %dx%d picture", decoded.width(), decoded.height());
        return false;
    }
    if (!reduced && !colours.isEmpty())
        image.setColorTable(colours);

    const bool inMemory = dev->isSequential();
    PixelStream stream(inMemory ? nullptr : dev, reinterpret_cast<const uchar *>(data.memory.constData()),
                       payloadSize, h.isRle());
    const int rows = reduced ? decodeReduced(image, stream, h, colours) : decodeWhole(image, stream, h);
    if (rows == 0) {
        qCWarning(lcPcx, "PCX pixel data ends before the first scan line");
        return false;
    }
    if (rows < size.height())
        qCWarning(lcPcx, "PCX data truncated: %d of %d scan lines decoded", rows, size.height());

    if (h.hDpi && h.vDpi) {
        image.setDotsPerMeterX(qRound(h.hDpi / 0.0254));
        image.setDotsPerMeterY(qRound(h.vDpi / 0.0254));
    }

    if (target != decoded)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    *outImage = image;
    return true;
}

bool PcxHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ScaledSize || option == ImageFormat;
}

QVariant PcxHandler::option(ImageOption option) const
{
    if (option == ScaledSize)
        return m_scaledSize;
    const std::optional<PcxHeader> &h = peekHeader();
    if (!h || h->validate())
        return {};
    if (option == Size)
        return QSize(h->width(), h->height());
    if (option == ImageFormat)
        return h->imageFormat();
    return {};
}

void PcxHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}

QImageIOPlugin::Capabilities PcxPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "pcx")
        return CanRead;
#ifdef QT_STATICPLUGIN
    if (format == PcxBuiltInFormat)
        return CanRead;
#endif
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return PcxHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *PcxPlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new PcxHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}
