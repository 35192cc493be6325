/*
 * Decodes a four-ink JPEG from memory with libjpeg, whose fatal errors become a jump back into
 * decode(), which then reports failure. DecodeCmykJpeg holds the decompressor, the error manager
 * and the pixels, so they outlive the jump and are released on either outcome.
 */
#include "app/runtime/CmykJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace rt {
namespace {

struct ErrorManager
{
    // Must stay the first member: libjpeg knows only this part, and leave() casts its address back
    // to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// libjpeg requires that error_exit does not return; its default handler would end the process.
void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void stayQuiet(j_common_ptr, int) {}

int reductionFor(int width, int height, const QSize& bound)
{
    if (!bound.isValid() || bound.isEmpty())
        return 1;
    // For 4000x3000 and a bound of 900x700, fits is min(4, 4) = 4 and the scale 1/4, giving
    // 1000x750. A bound larger than the picture gives 0 and no reduction.
    const int fits = qMin(width / bound.width(), height / bound.height());
    int denominator = 1;
    while (denominator < 8 && denominator * 2 <= fits)
        denominator *= 2;
    return denominator;
}

// Kept apart from anything with a destructor, so the jump out of libjpeg skips nothing.
bool decode(jpeg_decompress_struct& info, ErrorManager& errors, const QByteArray& file, const QSize& bound,
            qsizetype maxBytes, CmykPixels& pixels)
{
    if (setjmp(errors.escape))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()), (unsigned long)file.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 4)
        return false;
    // Set after the header is read, since jpeg_read_header fills these fields with defaults.
    info.out_color_space = JCS_CMYK;
    info.scale_num = 1;
    info.scale_denom = unsigned(reductionFor(int(info.image_width), int(info.image_height), bound));
    jpeg_calc_output_dimensions(&info);
    const qsizetype stride = qsizetype(info.output_width) * 4;
    // Checked before the samples are allocated, so a header that claims a huge picture costs no
    // memory.
    if (info.output_components != 4 || stride * qsizetype(info.output_height) > maxBytes)
        return false;
    pixels.width = int(info.output_width);
    pixels.height = int(info.output_height);
    pixels.adobe = info.saw_Adobe_marker;
    pixels.samples.resize(stride * pixels.height);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.samples.data() + stride * info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

CmykPixels DecodeCmykJpeg(const QByteArray& file, const QSize& bound, qsizetype maxBytes)
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = stayQuiet;
    CmykPixels pixels;
    const bool decoded = decode(info, errors, file, bound, maxBytes, pixels);
    jpeg_destroy_decompress(&info);
    // A jump in mid-picture leaves the samples partly filled; they are dropped here.
    return decoded ? pixels : CmykPixels();
}

} // namespace rt
