// Feeds arbitrary bytes to the PCX reader, from a random-access buffer (streamed in
// blocks) and from a pipe-like device (read whole), with and without a scaled size.

#include "pcx_p.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

class PipeDevice : public QIODevice
{
public:
    PipeDevice(const char *data, qint64 size) : m_data(data), m_size(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_size - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_size - m_pos);
        if (n > 0)
            std::memcpy(data, m_data + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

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

    PipeDevice pipe(bytes, qint64(size));
    decode(&pipe, false);
    return 0;
}
