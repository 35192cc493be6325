// libFuzzer target for ICC profiles from files: the input is taken as the embedded profile of an RGB,
// a grey and a CMYK picture, and as the display's profile. Every conversion must end, and return a
// picture of the size it was given.
#include "app/picture/colour/ColourManagement.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <cstdlib>

namespace {

QImage ramp(QImage::Format format)
{
    QImage image(16, 8, format);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, format == QImage::Format_Grayscale8 ? uint(x * 16) : qRgba(x * 16, y * 32, 255 - x * 16, 128 + y));
    return image;
}

void expectSize(const QImage& image, const QSize& size)
{
    if (image.size() != size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QImage rgb = ramp(QImage::Format_RGB32);
    static const QImage argb = ramp(QImage::Format_ARGB32);
    static const QImage grey = ramp(QImage::Format_Grayscale8);
    static const QByteArray inks(16 * 8 * 4, '\x40');
    const QByteArray profile(reinterpret_cast<const char*>(data), qsizetype(size));

    expectSize(rt::Colour::Convert(rgb, profile, QByteArray()), rgb.size());
    expectSize(rt::Colour::Convert(argb, profile, QByteArray()), argb.size());
    expectSize(rt::Colour::Convert(grey, profile, QByteArray()), grey.size());
    expectSize(rt::Colour::Convert(rgb, QByteArray(), profile), rgb.size());
    const auto* samples = reinterpret_cast<const uchar*>(inks.constData());
    expectSize(rt::Colour::ConvertCmyk(samples, 16, 8, 64, rt::Colour::CmykSamples::Inverted, profile, QByteArray()),
               QSize(16, 8));
    return 0;
}
