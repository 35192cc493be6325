#pragma once

// Pictures larger than one 256 KiB read block, so decoders refill their input midway: the fuzzer's
// seeds of that size and the regression test's inputs, made by code rather than kept as files.

#include "tests/support/CraftedPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPair>
#include <random>

namespace testsupport {

inline QImage Noise(const QSize& size, quint32 seed)
{
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRgb(random()) | 0xFF000000u;
    }
    return image;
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
        {QStringLiteral("zero-blocks-12000.jpg"), CraftedJpeg(12000, 12000, {0x11}, JpegCoding::Baseline)},
    };
}

} // namespace testsupport
