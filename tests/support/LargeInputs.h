#pragma once

// Pictures larger than one 256 KiB read block, so decoders refill their input midway: the fuzzer's
// seeds of that size and the regression test's inputs, made by code rather than kept as files.

#include "tests/pcx/pcx_fixture.h"
#include "tests/support/CraftedPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPair>
#include <random>

namespace testsupport {

inline QImage Noise(const QSize& size, quint32 seed, bool opaque = true)
{
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRgb(random()) | (opaque ? 0xFF000000u : 0u);
    }
    return image;
}

// Noise whose lower half has every channel at 0xC0 or above, each byte of it a run marker's
// value that a run-length PCX has to escape.
inline QImage BrightBelow(QImage image)
{
    for (int y = image.height() / 2; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0x00C0C0C0u;
    }
    return image;
}

// Indices into a palette of `colours` random colours (black and white for two), read row after
// row: single pixels, with runs of 2 to 100 among them one time in `runEvery`, which carry on
// over the ends of the rows.
inline QImage Indexed(const QSize& size, int colours, quint32 seed, int runEvery)
{
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(colours == 2 ? (i ? 0xFFFFFFFFu : 0xFF000000u) : QRgb(random()) | 0xFF000000u);
    image.setColorTable(table);
    uchar value = 0;
    int left = 0;
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            if (left == 0) {
                value = uchar(random() % quint32(colours));
                left = random() % quint32(runEvery) == 0 ? 2 + int(random() % 99) : 1;
            }
            line[x] = value;
            --left;
        }
    }
    return image;
}

enum class PcxLayout { Mono, Ega16, Nibbles16, Vga256, Rgb24, Rgba32 };

// `image` as a version 5 PCX: the palette layouts take an Indexed8 picture and its colour table,
// the others its 32-bit pixels. Run-length encoded unless `raw`, each scan line set by itself, as
// writers do.
inline QByteArray EncodedPcx(const QImage& image, PcxLayout layout, bool raw = false)
{
    PcxFields fields;
    fields.encoding = raw ? 0 : 1;
    fields.bits = layout == PcxLayout::Mono || layout == PcxLayout::Ega16 ? 1
                  : layout == PcxLayout::Nibbles16                         ? 4
                                                                          : 8;
    fields.planes = layout == PcxLayout::Ega16 ? 4 : layout == PcxLayout::Rgb24 ? 3 : layout == PcxLayout::Rgba32 ? 4 : 1;
    fields.xMax = quint16(image.width() - 1);
    fields.yMax = quint16(image.height() - 1);
    fields.bytesPerLine = quint16(((image.width() * fields.bits + 7) / 8 + 1) & ~1);
    if (layout == PcxLayout::Ega16 || layout == PcxLayout::Nibbles16)
        fields.palette = image.colorTable();
    const int perLine = fields.bytesPerLine;
    QByteArray pixels(qsizetype(perLine) * fields.planes * image.height(), '\0');
    for (int y = 0; y < image.height(); ++y) {
        char* set = pixels.data() + qsizetype(perLine) * fields.planes * y;
        for (int x = 0; x < image.width(); ++x) {
            if (fields.bits == 8 && fields.planes == 1) {
                set[x] = char(image.pixelIndex(x, y));
            } else if (fields.bits == 8) {
                const QRgb pixel = image.pixel(x, y);
                const int channels[4] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
                for (int p = 0; p < fields.planes; ++p)
                    set[p * perLine + x] = char(channels[p]);
            } else if (fields.bits == 4) {
                set[x / 2] = char(set[x / 2] | image.pixelIndex(x, y) << (x % 2 ? 0 : 4));
            } else {
                for (int p = 0; p < fields.planes; ++p) {
                    if (image.pixelIndex(x, y) >> p & 1)
                        set[p * perLine + x / 8] = char(set[p * perLine + x / 8] | 0x80 >> (x % 8));
                }
            }
        }
    }
    QByteArray pcx = pcxHeader(fields);
    const qsizetype setBytes = qsizetype(perLine) * fields.planes;
    for (qsizetype at = 0; at < pixels.size(); at += setBytes)
        pcx += raw ? pixels.mid(at, setBytes) : pcxRle(pixels.mid(at, setBytes));
    if (layout == PcxLayout::Vga256)
        pcx += vgaPaletteBlock(image.colorTable());
    return pcx;
}

inline QByteArray Encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Name (its suffix telling the format) and content.
inline QList<QPair<QString, QByteArray>> LargeInputs()
{
    return {
        {QStringLiteral("noise-24bit.bmp"), Encoded(Noise(QSize(420, 300), 1).convertToFormat(QImage::Format_RGB888), "bmp")},
        {QStringLiteral("noise.png"), Encoded(Noise(QSize(400, 300), 2), "png")},
        {QStringLiteral("noise-baseline.jpg"), Encoded(Noise(QSize(640, 480), 3), "jpg")},
        {QStringLiteral("noise-progressive.jpg"), Encoded(Noise(QSize(640, 480), 4), "jpg", true)},
        {QStringLiteral("noise-256.ico"), Encoded(Noise(QSize(256, 256), 5), "ico")},
        {QStringLiteral("zero-runs-2000.pcx"), CraftedPcx(2000, 2000, 2000)},
        {QStringLiteral("noise-mono.pcx"), EncodedPcx(Indexed(QSize(2001, 1400), 2, 6, 40), PcxLayout::Mono)},
        {QStringLiteral("noise-ega-16.pcx"), EncodedPcx(Indexed(QSize(1209, 600), 16, 7, 40), PcxLayout::Ega16)},
        {QStringLiteral("noise-nibbles-16.pcx"), EncodedPcx(Indexed(QSize(1001, 900), 16, 8, 40), PcxLayout::Nibbles16)},
        {QStringLiteral("runs-vga-256.pcx"), EncodedPcx(Indexed(QSize(1279, 960), 256, 9, 12), PcxLayout::Vga256)},
        {QStringLiteral("noise-24bit.pcx"), EncodedPcx(BrightBelow(Noise(QSize(420, 300), 10)), PcxLayout::Rgb24)},
        {QStringLiteral("noise-32bit-raw.pcx"), EncodedPcx(Noise(QSize(330, 200), 11, false), PcxLayout::Rgba32, true)},
        {QStringLiteral("zero-blocks-12000.jpg"), CraftedJpeg(12000, 12000, {0x11}, JpegCoding::Baseline)},
    };
}

} // namespace testsupport
