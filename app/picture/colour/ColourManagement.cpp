/*
 * Takes pixels from the colours of one ICC profile to those of another with LittleCMS. Convert and
 * ConvertCmyk ask transformFor for a transform, build makes it when none is kept, and
 * transformRows runs it over the picture in parallel stripes. A missing transform is no error to
 * the caller: RGB and grey pictures come back unconverted, CMYK ones go through naiveCmyk. The
 * kept transforms are shared by all threads under one mutex and handed out by shared pointer, so
 * one in use outlives its removal from the table.
 */
#include "app/picture/colour/ColourManagement.h"

#include "app/picture/ParallelFor.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QtEndian>
#include <lcms2.h>
#include <memory>

Q_LOGGING_CATEGORY(lcColour, "tavrel.colour", QtWarningMsg)

namespace rt::Colour {
namespace {

// Ghostscript's profile for untagged CMYK, a coated press in the manner of SWOP, which is what most
// CMYK JPEGs without a profile were separated for (the default of the common layout programs).
constexpr char DefaultCmykPath[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// Transforms kept at once; a folder rarely holds pictures from more than a few devices.
constexpr int KeptTransforms = 16;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// QImage's 32-bit pixel is the number 0xAARRGGBB, while LittleCMS names formats by the order of
// bytes in memory: B, G, R, A on a little-endian machine, the reverse on a big-endian one.
constexpr cmsUInt32Number PixelRgb32 = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number PixelRgb32 = TYPE_ARGB_8;
#endif

// The number of a kind is part of the key in transformFor. The two CMYK kinds take the same
// profiles and differ only in how samples are read.
enum class Kind { Rgb, Grey, Cmyk, CmykInverted };

struct ProfileCloser
{
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct Transform
{
    cmsHTRANSFORM handle = nullptr;
    // Source and target describe the same colours: the picture is left as it is.
    bool identity = false;
    // The handle is owned here, so a Transform is shared by pointer; a copy would delete the
    // handle twice.
    ~Transform()
    {
        if (handle)
            cmsDeleteTransform(handle);
    }
};
using SharedTransform = std::shared_ptr<const Transform>;

void logLcmsError(cmsContext, cmsUInt32Number code, const char* text)
{
    qCDebug(lcColour) << "LittleCMS" << code << text;
}

Profile openProfile(const QByteArray& bytes)
{
    // The handler is global to LittleCMS, so it is set once; a static's initialiser runs once even
    // when several threads arrive together.
    static const bool quiet = [] {
        cmsSetLogErrorHandler(logLcmsError);
        return true;
    }();
    Q_UNUSED(quiet);
    // The header's own length must fit in the bytes, which may carry padding after it; LittleCMS
    // would otherwise read a profile that claims more than it has.
    constexpr qsizetype HeaderBytes = 128;
    if (bytes.size() < HeaderBytes)
        return nullptr;
    // The first four bytes of a profile are its length, big-endian. With 3200 bytes at hand, a
    // declared 3144 is accepted and the last 56 bytes are left out; a declared 4000 is refused.
    const quint32 declared = qFromBigEndian<quint32>(bytes.constData());
    if (declared < HeaderBytes || declared > quint32(bytes.size()))
        return nullptr;
    return Profile(cmsOpenProfileFromMem(bytes.constData(), declared));
}

// Accepts null, so the result of openProfile can be passed straight in. The class test turns away
// device links, abstract and named-colour profiles, which do not describe a picture's or a
// screen's colours.
bool usable(const Profile& profile, cmsColorSpaceSignature space)
{
    if (!profile || cmsGetColorSpace(profile.get()) != space)
        return false;
    const cmsProfileClassSignature cls = cmsGetDeviceClass(profile.get());
    return cls == cmsSigInputClass || cls == cmsSigDisplayClass || cls == cmsSigOutputClass
        || cls == cmsSigColorSpaceClass;
}

Profile srgb()
{
    return Profile(cmsCreate_sRGBProfile());
}

// sRGB's tone curve on a D65 grey, the grey a picture without a profile is taken to be in.
Profile srgbGrey()
{
    // In the order LittleCMS wants for type 4: g, a, b, c, d, giving (a*x + b)^g from d upwards
    // and c*x below. At x = 1 that is (1/1.055 + 0.055/1.055)^2.4 = 1.
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return grey;
}

QByteArray fileBytes(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

cmsUInt32Number inputFormat(Kind kind)
{
    switch (kind) {
    case Kind::Rgb:
        return PixelRgb32;
    case Kind::Grey:
        return TYPE_GRAY_8;
    case Kind::Cmyk:
        return TYPE_CMYK_8;
    case Kind::CmykInverted:
        return TYPE_CMYK_8_REV;
    }
    return 0;
}

cmsColorSpaceSignature spaceOf(Kind kind)
{
    switch (kind) {
    case Kind::Rgb:
        return cmsSigRgbData;
    case Kind::Grey:
        return cmsSigGrayData;
    case Kind::Cmyk:
    case Kind::CmykInverted:
        return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// Whether the transform maps every colour of a coarse grid to itself, give or take one level.
bool mapsToItself(cmsHTRANSFORM handle, Kind kind)
{
    // Sixteen steps of 17 reach both ends, 15 * 17 = 255, and give 4096 colours to try. Grey needs
    // no grid: all its 256 levels are tried.
    constexpr int Steps = 16;
    if (kind == Kind::Grey) {
        uchar in[256];
        quint32 out[256];
        for (int v = 0; v < 256; ++v)
            in[v] = uchar(v);
        cmsDoTransform(handle, in, out, 256);
        for (int v = 0; v < 256; ++v) {
            const QRgb rgb = out[v];
            if (qAbs(qRed(rgb) - v) > 1 || qAbs(qGreen(rgb) - v) > 1 || qAbs(qBlue(rgb) - v) > 1)
                return false;
        }
        return true;
    }
    quint32 in[Steps * Steps * Steps];
    quint32 out[Steps * Steps * Steps];
    int n = 0;
    for (int r = 0; r < Steps; ++r)
        for (int g = 0; g < Steps; ++g)
            for (int b = 0; b < Steps; ++b)
                in[n++] = qRgb(r * 17, g * 17, b * 17);
    cmsDoTransform(handle, in, out, n);
    for (int i = 0; i < n; ++i) {
        if (qAbs(qRed(in[i]) - qRed(out[i])) > 1 || qAbs(qGreen(in[i]) - qGreen(out[i])) > 1
            || qAbs(qBlue(in[i]) - qBlue(out[i])) > 1)
            return false;
    }
    return true;
}

// Null only when no transform can be made. Runs with transformFor's mutex held, so nothing called
// from here may call transformFor.
SharedTransform build(const QByteArray& sourceBytes, const QByteArray& targetBytes, Kind kind)
{
    Profile source = openProfile(sourceBytes);
    if (!usable(source, spaceOf(kind))) {
        if (source)
            qCDebug(lcColour) << "Profile of the wrong kind taken as the default one";
        switch (kind) {
        case Kind::Rgb:
            source = srgb();
            break;
        case Kind::Grey:
            source = srgbGrey();
            break;
        case Kind::Cmyk:
        case Kind::CmykInverted:
            source = openProfile(DefaultCmykProfile());
            if (!usable(source, cmsSigCmykData))
                return nullptr;
            break;
        }
    }
    Profile target = openProfile(targetBytes);
    if (!usable(target, cmsSigRgbData))
        target = srgb();

    // Black point compensation goes with the colorimetric intent only, since a perceptual table
    // already fits the dark end to its medium.
    const bool perceptual = cmsIsCLUT(source.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT);
    const cmsUInt32Number intent = perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    // Without the one-colour cache a transform holds no state that changes as it runs, which
    // transformRows relies on. LittleCMS leaves alpha unwritten unless told to copy it.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
    if (!perceptual)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    auto transform = std::make_shared<Transform>();
    transform->handle = cmsCreateTransform(source.get(), inputFormat(kind), target.get(), PixelRgb32, intent, flags);
    // A profile can open and still lack the tables a transform needs. CMYK is not tried again:
    // null sends ConvertCmyk to its plain subtraction.
    if (!transform->handle && (kind == Kind::Rgb || kind == Kind::Grey)) {
        qCDebug(lcColour) << "No transform from the picture's profile; taken as sRGB";
        source = kind == Kind::Rgb ? srgb() : srgbGrey();
        transform->handle = cmsCreateTransform(source.get(), inputFormat(kind), target.get(), PixelRgb32,
                                               INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_BLACKPOINTCOMPENSATION);
    }
    if (!transform->handle)
        return nullptr;
    if (kind == Kind::Rgb || kind == Kind::Grey)
        transform->identity = mapsToItself(transform->handle, kind);
    // The profiles close on return, which a finished transform allows.
    return transform;
}

QByteArray hashOf(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray() : QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

SharedTransform transformFor(const QByteArray& source, const QByteArray& target, Kind kind)
{
    static QMutex mutex;
    static QHash<QByteArray, SharedTransform> kept;
    const QByteArray key = hashOf(source) + '/' + hashOf(target) + '/' + char('0' + int(kind));
    // Held through the build too, so a second thread wanting the same transform waits and finds it
    // kept.
    QMutexLocker lock(&mutex);
    const auto found = kept.constFind(key);
    if (found != kept.constEnd())
        return *found;
    SharedTransform transform = build(source, target, kind);
    // At the limit the whole table goes, with no order of use to track. A null result is kept as
    // well, so a failing pair is not built again for each picture.
    if (kept.size() >= KeptTransforms)
        kept.clear();
    kept.insert(key, transform);
    return transform;
}

// The rows converted in stripes on the thread pool: a transform made without LittleCMS's one-colour
// cache may run on several threads at once, and a picture at the view's size takes milliseconds.
void transformRows(cmsHTRANSFORM handle, const uchar* in, qsizetype inStride, uchar* out, qsizetype outStride,
                   int width, int height)
{
    constexpr int RowsPerStripe = 32;
    // A height of 100 with eight threads gives 100 / 32 = 3 stripes: rows 0 to 32, 33 to 65 and 66
    // to 99. Each ends where the next starts, so no row is missed or written twice.
    const int stripes = qBound(1, height / RowsPerStripe, ParallelForThreads());
    ParallelFor(stripes, [&](int index) {
        const int start = int(qint64(height) * index / stripes);
        const int end = int(qint64(height) * (index + 1) / stripes);
        cmsDoTransformLineStride(handle, in + start * inStride, out + start * outStride, cmsUInt32Number(width),
                                 cmsUInt32Number(end - start), cmsUInt32Number(inStride), cmsUInt32Number(outStride), 0, 0);
    });
}

QImage naiveCmyk(const uchar* samples, int width, int height, qsizetype stride, CmykSamples storage)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // XOR with 255 turns v into 255 - v, so below this 0 means no ink in either storage.
    const int flip = storage == CmykSamples::Inverted ? 255 : 0;
    for (int y = 0; y < height; ++y) {
        const uchar* in = samples + y * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            // What black leaves of the paper scales each channel: cyan 100 with black 128 gives
            // red 155 * 127 / 255 = 77.
            const int white = 255 - (in[3] ^ flip);
            out[x] = qRgb((255 - (in[0] ^ flip)) * white / 255, (255 - (in[1] ^ flip)) * white / 255,
                          (255 - (in[2] ^ flip)) * white / 255);
        }
    }
    return image;
}

} // namespace

QImage Convert(const QImage& image, const QByteArray& source, const QByteArray& target)
{
    // A picture without a profile is taken to be sRGB, and so is a screen without one.
    if (image.isNull() || (source.isEmpty() && target.isEmpty()))
        return image;
    // A palette of greys counts as grey, so that it is read through a grey profile; other palettes
    // go through RGB.
    const bool grey = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16
        || (image.format() == QImage::Format_Indexed8 && image.isGrayscale());
    const Kind kind = grey ? Kind::Grey : Kind::Rgb;
    const SharedTransform transform = transformFor(source, target, kind);
    if (!transform || transform->identity)
        return image;
    // ARGB32 also undoes premultiplied alpha, as the transform must see the colours themselves.
    // Sixteen-bit grey is reduced to eight here.
    const QImage in = grey ? image.convertToFormat(QImage::Format_Grayscale8)
                           : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out(in.size(), grey ? QImage::Format_RGB32 : in.format());
    if (out.isNull())
        return image;
    // Grey input has no alpha to copy, so the fill sets the fourth byte to the 255 that RGB32
    // expects.
    if (grey)
        out.fill(Qt::black);
    transformRows(transform->handle, in.constBits(), in.bytesPerLine(), out.bits(), out.bytesPerLine(), in.width(),
                  in.height());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QImage ConvertCmyk(const uchar* samples, int width, int height, qsizetype stride, CmykSamples storage,
                   const QByteArray& source, const QByteArray& target)
{
    const SharedTransform transform
        = transformFor(source, target, storage == CmykSamples::Inverted ? Kind::CmykInverted : Kind::Cmyk);
    if (!transform)
        return naiveCmyk(samples, width, height, stride, storage);
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    // As in Convert, the fill supplies the opaque fourth byte that CMYK input cannot.
    out.fill(Qt::black);
    transformRows(transform->handle, samples, stride, out.bits(), out.bytesPerLine(), width, height);
    return out;
}

QByteArray DefaultCmykProfile()
{
    // Read at the first call and kept for the life of the process, an empty result included.
    static const QByteArray bytes = fileBytes(DefaultCmykPath);
    return bytes;
}

QByteArray SrgbProfile()
{
    static const QByteArray bytes = [] {
        const Profile profile = srgb();
        // The first call, without a buffer, only tells the size; the second fills the bytes.
        cmsUInt32Number size = 0;
        if (!cmsSaveProfileToMem(profile.get(), nullptr, &size))
            return QByteArray();
        QByteArray saved(qsizetype(size), '\0');
        cmsSaveProfileToMem(profile.get(), saved.data(), &size);
        return saved;
    }();
    return bytes;
}

bool DiffersFromSrgb(const QByteArray& profile)
{
    // An empty or unusable profile is replaced by sRGB in build, maps to itself and gives false,
    // as does one within a level of sRGB.
    const SharedTransform transform = transformFor(SrgbProfile(), profile, Kind::Rgb);
    return transform && !transform->identity;
}

} // namespace rt::Colour
