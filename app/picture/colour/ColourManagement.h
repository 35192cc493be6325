#pragma once

#include <QByteArray>
#include <QImage>

namespace rt {

// Colour conversion of decoded pictures with LittleCMS. Profiles are ICC bytes; an empty, damaged or
// unsuitable profile stands for sRGB (for grey pictures: sRGB's grey), so a picture never fails for
// its profile. The rendering intent is perceptual where the source profile has a perceptual table,
// else relative colorimetric with black point compensation. Transforms are built once for each pair
// of profiles and kept; every function may be called from any thread.
namespace Colour {

// How a CMYK picture's samples are stored: Adobe's programs write them inverted (255 = no ink).
enum class CmykSamples { Plain, Inverted };

// `image` (any RGB or grey format) with its colours taken from `source` to `target`. The result is
// RGB32, or ARGB32 where the picture has an alpha channel; it is the image itself, untouched, when
// the two profiles describe the same colours.
QImage Convert(const QImage& image, const QByteArray& source, const QByteArray& target);

// CMYK samples (four bytes a pixel, C, M, Y, K, rows `stride` bytes apart) converted to an RGB32
// picture in `target`. Without a usable CMYK profile in `source` the default CMYK profile is used,
// and without that the inks are taken as a plain subtraction from white.
QImage ConvertCmyk(const uchar* samples, int width, int height, qsizetype stride, CmykSamples storage,
                   const QByteArray& source, const QByteArray& target);

// The profile a CMYK picture without one is taken to be in, empty when it is not installed.
QByteArray DefaultCmykProfile();

// sRGB as LittleCMS builds it.
QByteArray SrgbProfile();

// Whether `profile` is a usable RGB display profile that differs from sRGB.
bool DiffersFromSrgb(const QByteArray& profile);

} // namespace Colour
} // namespace rt
