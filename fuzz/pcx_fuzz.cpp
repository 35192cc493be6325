// Feeds arbitrary bytes to the PCX reader, from a random-access buffer (streamed in
// blocks) and from a pipe-like device (read into memory), with and without a scaled size.

#include "pcx_p.h"
#include "PipeDevice.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>

namespace {

void decode(QIODevice *device, bool scaled)
{
    PcxHandler handler;
    handler.setDevice(device);
    if (!handler.canRead())
        return;
    const QSize size = handler.option(QImageIOHandler::Size).toSize();
    handler.option(QImageIOHandler::ImageFormat);
    if (scaled && size.isValid())
        handler.setOption(QImageIOHandler::ScaledSize, QSize(std::max(1, size.width() / 3), size.height() * 2 + 1));
    QImage image;
    if (handler.read(&image) && image.isNull())
        __builtin_trap();
    if (handler.option(QImageIOHandler::Size).toSize() != size)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("tavrel.imageformats.pcx=false\nqt.gui.imageio=false"));
    // Small enough to keep every run fast; the limit logic itself is exercised either way.
    QImageReader::setAllocationLimit(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    QByteArray copy = QByteArray::fromRawData(bytes, qsizetype(size));
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    decode(&buffer, size % 5 == 0);

    testsupport::PipeDevice pipe(copy);
    decode(&pipe, false);
    return 0;
}
