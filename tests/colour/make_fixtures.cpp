// Writes the colour fixtures into the folder given: one sRGB picture saved in several colour spaces,
// as CMYK, YCCK and grey, with damaged profiles, and as a BMP V5 with an embedded profile; and a
// display profile whose black is raised.
//   make_colour_fixtures <folder>
// The profiles come from Debian packages (icc-profiles-free, libgs-common) or are built here.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

// Both sizes are tied to the picture: the patches are 16 pixels wide, so 128 / 16 gives exactly
// the eight in the table, and their band ends at row 79.
constexpr int Width = 128;
constexpr int Height = 96;

using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& path)
{
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    // An unreadable file and an empty one are treated alike: the program stops, so callers always
    // receive at least one byte.
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

Bytes saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second fills a buffer of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// Smooth sweeps of hue and lightness, with saturated patches on even coordinates so that chroma
// subsampling never straddles an edge.
Bytes sourcePicture()
{
    Bytes rgb(Width * Height * 3);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            unsigned char* p = &rgb[(y * Width + x) * 3];
            // Hue runs from 0 to just under 6 across the picture, one unit for each sixth of the
            // colour circle.
            const double hue = 6.0 * x / Width;
            const double light = 0.15 + 0.8 * y / (Height - 1);
            for (int c = 0; c < 3; ++c) {
                // The channels are shifted by a third of the circle. At x = 0 they get h = 0, 2
                // and 4, so v is 1, 0 and 0, which is red.
                const double h = std::fmod(hue + 2.0 * c, 6.0);
                const double v = std::fmin(1.0, std::fmax(0.0, std::fabs(h - 3.0) - 1.0));
                // The quarter added to each channel holds the sweep back from full saturation.
                // With light between 0.15 and 0.95 the values run from about 10 to 242, so nothing
                // clips.
                p[c] = (unsigned char)std::lround(255.0 * light * (0.25 + 0.75 * v));
            }
            // The band covers rows 64 to 79 and overwrites the sweep with fully saturated colours,
            // a dark grey and a near white.
            if (y >= 64 && y < 80) {
                static const unsigned char patches[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                                            {0, 255, 255}, {255, 0, 255}, {40, 40, 40}, {250, 250, 250}};
                std::memcpy(p, patches[x / 16], 3);
            }
        }
    }
    return rgb;
}

// Takes the pixels as sRGB and converts them to `to`. The picture size is fixed, and outChannels
// must agree with outFormat because it alone sizes the output buffer.
Bytes convert(const Bytes& pixels, cmsUInt32Number inFormat, cmsHPROFILE to, cmsUInt32Number outFormat, int outChannels)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, inFormat, to, outFormat, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!transform) {
        std::fprintf(stderr, "no transform into the fixture's profile\n");
        std::exit(1);
    }
    Bytes out(Width * Height * outChannels);
    cmsDoTransform(transform, pixels.data(), out.data(), Width * Height);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    return out;
}

// The values are libjpeg's own constants, so jpeg() can cast a Space straight to J_COLOR_SPACE.
enum Space { Rgb = JCS_RGB, Grey = JCS_GRAYSCALE, Cmyk = JCS_CMYK, Ycck = JCS_YCCK };

// A JPEG at quality 95 without chroma subsampling, with `profile` in APP2 chunks unless it is empty.
Bytes jpeg(const Bytes& pixels, Space space, const Bytes& profile)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer makes libjpeg allocate one itself and enlarge it as needed. The final pointer
    // and size are set when compression finishes, so they are read only after that and released
    // with free().
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = Width;
    info.image_height = Height;
    info.input_components = space == Grey ? 1 : space == Rgb ? 3 : 4;
    // For YCCK the caller still passes CMYK pixels, and libjpeg converts them while compressing.
    info.in_color_space = space == Ycck ? JCS_CMYK : J_COLOR_SPACE(space);
    // The defaults depend on the input colour space, so that is set first. They would store RGB as
    // YCbCr; the next call overrides this and keeps the channels as RGB.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, J_COLOR_SPACE(space));
    jpeg_set_quality(&info, 95, TRUE);
    // Must follow jpeg_set_colorspace, which sets the sampling factors again, to 2 for some
    // components of YCCK.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts the profile only after compression has started and before the first row is
    // written.
    if (!profile.empty())
        jpeg_write_icc_profile(&info, profile.data(), (unsigned)profile.size());
    const int stride = Width * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&pixels[info.next_scanline * stride]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// A JPEG with one APP2 ICC_PROFILE chunk of `chunk` bytes, marked as chunk `sequence` of `count`.
Bytes jpegWithChunk(const Bytes& pixels, const Bytes& chunk, int sequence, int count)
{
    Bytes plain = jpeg(pixels, Rgb, Bytes());
    // An APP2 marker, then two bytes kept free for the length, which is known only once the chunk
    // has been added.
    Bytes marker = {0xFF, 0xE2, 0, 0};
    const char tag[] = "ICC_PROFILE";
    // sizeof includes the closing zero, which belongs to the tag, so 12 bytes are added.
    marker.insert(marker.end(), tag, tag + sizeof tag);
    marker.push_back((unsigned char)sequence);
    marker.push_back((unsigned char)count);
    marker.insert(marker.end(), chunk.begin(), chunk.end());
    // The length counts its own two bytes but not the marker's, high byte first. A chunk of 280
    // bytes makes 4 + 12 + 2 + 280 = 298, so the length is 296, stored as 01 28. It has to fit 16
    // bits, which limits a chunk to 65519 bytes.
    const size_t length = marker.size() - 2;
    marker[2] = (unsigned char)(length >> 8);
    marker[3] = (unsigned char)(length & 0xFF);
    // Position 2 is directly behind the start-of-image marker, ahead of everything libjpeg wrote.
    plain.insert(plain.begin() + 2, marker.begin(), marker.end());
    return plain;
}

// `jpeg` with an EXIF block right after its start of image that sets only the orientation.
Bytes withOrientation(Bytes jpeg, unsigned char orientation)
{
    // The length 34 is made up of 2 for itself, 6 for the Exif tag, 8 for the TIFF header, 2 for
    // the entry count, 12 for the entry and 4 for the zero link that ends the list. Any change to
    // the block must change it as well.
    const unsigned char exif[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,
                                  'I', 'I', 42, 0, 8, 0, 0, 0, // little-endian TIFF, first IFD at 8
                                  1, 0, // one entry
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, // Orientation, SHORT
                                  0, 0, 0, 0};
    jpeg.insert(jpeg.begin() + 2, exif, exif + sizeof exif);
    return jpeg;
}

// Stores the value with its low byte first, as BMP wants it: 124 becomes 7C 00 00 00. The four
// bytes must already exist, since nothing here grows the vector.
void put32(Bytes& bytes, size_t at, unsigned value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (unsigned char)(value >> (8 * i));
}

// A bottom-up 24-bit BMP with a BITMAPV5HEADER and the profile after the pixels.
Bytes bmpV5(const Bytes& rgb, const Bytes& profile)
{
    // BMP rows are padded to a multiple of 4 bytes. 128 pixels take 384 bytes and need no padding;
    // 127 would take 381 and be rounded up to 384.
    const unsigned rowBytes = (Width * 3 + 3) & ~3u;
    // 14 bytes of file header and 124 of V5 header put the pixels at 138 and the profile at 138 +
    // 384 * 96 = 37002.
    const unsigned pixelStart = 14 + 124;
    const unsigned profileStart = pixelStart + rowBytes * Height;
    // Filled with zeros, so header fields not set below, such as the compression, read as 0, which
    // means uncompressed.
    Bytes bmp(profileStart + profile.size(), 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, (unsigned)bmp.size());
    put32(bmp, 10, pixelStart);
    put32(bmp, 14, 124);
    put32(bmp, 18, Width);
    put32(bmp, 22, Height);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(bmp, 34, rowBytes * Height);
    put32(bmp, 14 + 56, 0x4D424544); // PROFILE_EMBEDDED
    put32(bmp, 14 + 108, 4); // LCS_GM_IMAGES
    // This offset counts from the start of the V5 header and not of the file, hence 14 less:
    // 36988.
    put32(bmp, 14 + 112, profileStart - 14);
    put32(bmp, 14 + 116, (unsigned)profile.size());
    // Row 0 of the picture goes to row 95 of the file, and 2 - c swaps red and blue, because BMP
    // stores blue first.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int c = 0; c < 3; ++c)
                bmp[pixelStart + (Height - 1 - y) * rowBytes + x * 3 + c] = rgb[(y * Width + x) * 3 + 2 - c];
    std::copy(profile.begin(), profile.end(), bmp.begin() + profileStart);
    return bmp;
}

// A matrix/TRC display with D65 white, the same tone curve in each channel (which it frees) and a
// description.
cmsHPROFILE matrixDisplay(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* name)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", name);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsFreeToneCurve(curve);
    return profile;
}

cmsHPROFILE displayP3()
{
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return matrixDisplay(primaries, cmsBuildParametricToneCurve(nullptr, 4, srgbCurve), "Display P3");
}

// A matrix/TRC display whose black glows: its tone curve, gamma 2.2 on a scaled and offset signal,
// gives 2 % of white's luminance at a signal of 0, as a screen in a lit room shows.
cmsHPROFILE raisedBlack()
{
    const cmsCIExyYTRIPLE primaries = {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
    const double offset = std::pow(0.02, 1 / 2.2);
    const cmsFloat64Number parameters[3] = {2.2, 1 - offset, offset};
    return matrixDisplay(primaries, cmsBuildParametricToneCurve(nullptr, 2, parameters), "Raised black");
}

// Carries the transform through the untyped cargo pointer of the sampling callback.
struct Sampling
{
    cmsHTRANSFORM transform;
};

// Called once per grid point to convert a single colour. Returning 0 would stop the sampling. Both
// formats must be 16-bit with three channels to match the arrays.
cmsInt32Number sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    cmsDoTransform(static_cast<Sampling*>(cargo)->transform, in, out, 1);
    return 1;
}

cmsStage* sampledTable(cmsHPROFILE from, cmsUInt32Number fromFormat, cmsHPROFILE to, cmsUInt32Number toFormat)
{
    Sampling sampling = {cmsCreateTransform(from, fromFormat, to, toFormat, INTENT_RELATIVE_COLORIMETRIC, 0)};
    // 17 points along each of three axes give 4913 grid points with three outputs each. The
    // results are stored in the table, so the transform can go afterwards; the stage passes to the
    // pipeline it is inserted into.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(table, sample, &sampling, 0);
    cmsDeleteTransform(sampling.transform);
    return table;
}

// A v4 RGB profile made only of tables: a wide space with gamma 1.8 on a D65 white, sampled into
// 17-point A2B0 and B2A0 tables.
cmsHPROFILE lutBased()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.700, 0.300, 1.0}, {0.190, 0.760, 1.0}, {0.140, 0.050, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);

    // Starts without any tags, so version, class and colour spaces have to be set by hand.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    // The ICC form of a table wants curves on both sides of it; these are identities.
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(toLab, cmsAT_END, sampledTable(wide, TYPE_RGB_16, lab, TYPE_Lab_16));
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipeline* fromLab = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(fromLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(fromLab, cmsAT_END, sampledTable(lab, TYPE_Lab_16, wide, TYPE_RGB_16));
    cmsPipelineInsertStage(fromLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    cmsWriteTag(profile, cmsSigBToA0Tag, fromLab);
    // The connection space is relative to D50, so D50 is recorded here although the wide space
    // itself has a D65 white.
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Tables only");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    // Both profiles must stay open until the two tables above have been sampled from them.
    cmsCloseProfile(lab);
    cmsCloseProfile(wide);
    // Saved and opened again, so that the tables are written in their ICC form.
    const Bytes bytes = saved(profile);
    cmsCloseProfile(profile);
    // LittleCMS copies the memory when it opens a profile for reading, so `bytes` may end with
    // this function. The caller closes the returned profile.
    return cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const std::string free = "/usr/share/color/icc/";
    const std::string ghostscript = "/usr/share/color/icc/ghostscript/";
    const Bytes rgb = sourcePicture();

    // The picture itself, as binary PPM, for comparisons against the original.
    Bytes ppm;
    const std::string header = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    ppm.insert(ppm.end(), header.begin(), header.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    writeFile(folder + "original.ppm", ppm);

    struct RgbFixture
    {
        const char* name;
        Bytes profile;
    };
    cmsHPROFILE p3 = displayP3();
    cmsHPROFILE tables = lutBased();
    cmsHPROFILE glowing = raisedBlack();
    const RgbFixture rgbFixtures[] = {
        {"srgb", readFile(free + "sRGB.icc")},
        {"adobe-rgb", readFile(free + "compatibleWithAdobeRGB1998.icc")},
        {"display-p3", saved(p3)},
        {"prophoto", readFile(ghostscript + "rommrgb.icc")},
        {"lut-based", saved(tables)},
        {"raised-black", saved(glowing)},
    };
    cmsCloseProfile(p3);
    cmsCloseProfile(tables);
    cmsCloseProfile(glowing);
    // The same profile as a display's, for conversions into it.
    writeFile(folder + "raised-black.icc", rgbFixtures[5].profile);
    for (const RgbFixture& fixture : rgbFixtures) {
        cmsHPROFILE profile = cmsOpenProfileFromMem(fixture.profile.data(), (cmsUInt32Number)fixture.profile.size());
        const Bytes pixels = convert(rgb, TYPE_RGB_8, profile, TYPE_RGB_8, 3);
        writeFile(folder + fixture.name + ".jpg", jpeg(pixels, Rgb, fixture.profile));
        if (std::string(fixture.name) == "adobe-rgb")
            writeFile(folder + "adobe-rgb-v5.bmp", bmpV5(pixels, fixture.profile));
        cmsCloseProfile(profile);
    }

    // Inks stored inverted, as Adobe's programs write them beside their APP14 marker.
    const Bytes psCmyk = readFile(ghostscript + "ps_cmyk.icc");
    cmsHPROFILE embedded = cmsOpenProfileFromMem(psCmyk.data(), (cmsUInt32Number)psCmyk.size());
    writeFile(folder + "cmyk-profile.jpg", jpeg(convert(rgb, TYPE_RGB_8, embedded, TYPE_CMYK_8_REV, 4), Cmyk, psCmyk));
    cmsCloseProfile(embedded);
    cmsHPROFILE swop = cmsOpenProfileFromFile((ghostscript + "default_cmyk.icc").c_str(), "r");
    const Bytes swopInks = convert(rgb, TYPE_RGB_8, swop, TYPE_CMYK_8_REV, 4);
    writeFile(folder + "cmyk.jpg", jpeg(swopInks, Cmyk, Bytes()));
    writeFile(folder + "cmyk-turned.jpg", withOrientation(jpeg(swopInks, Cmyk, Bytes()), 6));
    writeFile(folder + "ycck.jpg", jpeg(swopInks, Ycck, Bytes()));
    cmsCloseProfile(swop);

    const Bytes greyProfile = readFile(free + "Gray.icc");
    cmsHPROFILE grey = cmsOpenProfileFromMem(greyProfile.data(), (cmsUInt32Number)greyProfile.size());
    writeFile(folder + "grey-profile.jpg", jpeg(convert(rgb, TYPE_RGB_8, grey, TYPE_GRAY_8, 1), Grey, greyProfile));
    cmsCloseProfile(grey);

    // Damaged profiles: the pixels are sRGB and must be shown as such.
    const Bytes& adobe = rgbFixtures[1].profile;
    writeFile(folder + "truncated-profile.jpg", jpegWithChunk(rgb, Bytes(adobe.begin(), adobe.begin() + adobe.size() / 2), 1, 1));
    writeFile(folder + "missing-chunk.jpg", jpegWithChunk(rgb, adobe, 1, 3));
    Bytes lying = adobe;
    put32(lying, 0, 0x00FFFFFF); // the profile's own length, far past its end
    writeFile(folder + "lying-length.jpg", jpegWithChunk(rgb, lying, 1, 1));
    return 0;
}
