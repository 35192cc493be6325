#include "app/picture/decode/JpegDecoder.h"

#include "app/picture/decode/DecodeCancel.h"

#include <QIODevice>
#include <QtMath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace rt {
namespace {

// libjpeg's Huffman decoder takes its fast path only while the buffer holds a few KiB more than an
// MCU needs; 256 KiB leaves it there but for the last few KiB of each piece.
constexpr qint64 PieceBytes = 256 * 1024;
// How often a decode looks whether it is still wanted: a few times a millisecond.
constexpr JDIMENSION RowsBetweenLooks = 16;

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void stayQuiet(j_common_ptr, int) {}

struct DeviceSource
{
    jpeg_source_mgr base;
    QIODevice* device;
    JOCTET* buffer;
};

void startSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr info)
{
    static const JOCTET endOfImage[] = {0xFF, JPEG_EOI};
    auto* source = reinterpret_cast<DeviceSource*>(info->src);
    const qint64 count = source->device->read(reinterpret_cast<char*>(source->buffer), PieceBytes);
    if (count <= 0) {
        // An early end, or a read that failed: libjpeg finishes the picture in grey.
        WARNMS(info, JWRN_JPEG_EOF);
        source->base.next_input_byte = endOfImage;
        source->base.bytes_in_buffer = sizeof endOfImage;
        return TRUE;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = size_t(count);
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<DeviceSource*>(info->src);
    while (count > long(source->base.bytes_in_buffer)) {
        count -= long(source->base.bytes_in_buffer);
        fillSource(info);
    }
    if (count > 0) {
        source->base.next_input_byte += count;
        source->base.bytes_in_buffer -= size_t(count);
    }
}

void endSource(j_decompress_ptr) {}

// The M of libjpeg's M/8 that Qt's reader picks: the least that covers the scaled size.
unsigned eighthsFor(const jpeg_decompress_struct& info, const QSize& scaled)
{
    if (!scaled.isValid() || scaled.isEmpty() || info.image_width == 0 || info.image_height == 0)
        return 8;
    const double reduction
        = qMin(double(info.image_width) / scaled.width(), double(info.image_height) / scaled.height());
    return unsigned(qBound(1, qCeil(8 / reduction), 8));
}

// The header read and the reduction set. Kept apart from anything with a destructor, like the
// function below, so that the jump out of libjpeg skips nothing.
bool start(jpeg_decompress_struct& info, ErrorManager& errors, DeviceSource& source, const QSize& scaled)
{
    if (setjmp(errors.escape))
        return false;
    jpeg_create_decompress(&info);
    source.base.init_source = startSource;
    source.base.fill_input_buffer = fillSource;
    source.base.skip_input_data = skipSource;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = endSource;
    source.base.bytes_in_buffer = 0;
    source.base.next_input_byte = nullptr;
    source.buffer = static_cast<JOCTET*>(
        (*info.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, size_t(PieceBytes)));
    info.src = &source.base;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (info.num_components) {
    case 1:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case 3:
        info.out_color_space = JCS_EXT_BGRX;
        break;
    case 4:
        info.out_color_space = JCS_CMYK;
        break;
    default:
        return false;
    }
    info.scale_num = eighthsFor(info, scaled);
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    return true;
}

bool readRows(jpeg_decompress_struct& info, ErrorManager& errors, uchar* bits, qsizetype stride)
{
    if (setjmp(errors.escape))
        return false;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        if (info.output_scanline % RowsBetweenLooks == 0 && DecodeCancelled())
            return false;
        JSAMPROW row = bits + stride * qsizetype(info.output_scanline);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    // The rest of the file is read to its end marker, as Qt's reader does: a file damaged past its
    // last row is refused the same way.
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

JpegPixels DecodeJpeg(QIODevice* device, const QSize& scaled, qsizetype maxBytes)
{
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leave;
    errors.base.emit_message = stayQuiet;
    DeviceSource source {};
    source.device = device;
    JpegPixels pixels;
    if (start(info, errors, source, scaled)) {
        const QImage::Format format = info.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
        const qsizetype bytes = qsizetype(info.output_width) * qsizetype(info.output_height) * (format == QImage::Format_RGB32 ? 4 : 1);
        if (bytes <= maxBytes) {
            QImage image(int(info.output_width), int(info.output_height), format);
            if (!image.isNull() && readRows(info, errors, image.bits(), image.bytesPerLine())) {
                pixels.image = image;
                pixels.inks = info.out_color_space == JCS_CMYK;
                pixels.adobe = info.saw_Adobe_marker;
            }
        }
    }
    jpeg_destroy_decompress(&info);
    return pixels;
}

} // namespace rt
