#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QLoggingCategory>
#include <QSize>

#include <array>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcPcx)

// The format a program that links the reader in names to read with that copy: Qt asks an installed
// loadable plugin for "pcx" before any linked one, whatever its version or maker.
inline constexpr char PcxBuiltInFormat[] = "tavrel-pcx";

// The fixed 128-byte header at the start of every PCX file.
struct PcxHeader
{
    static constexpr int Size = 128;

    quint8 manufacturer = 0;
    quint8 version = 0;
    quint8 encoding = 0;
    quint8 bitsPerPixel = 0;
    quint16 xMin = 0;
    quint16 yMin = 0;
    quint16 xMax = 0;
    quint16 yMax = 0;
    quint16 hDpi = 0;
    quint16 vDpi = 0;
    std::array<quint8, 48> palette {};
    quint8 planes = 0;
    quint16 bytesPerLine = 0;

    static PcxHeader parse(const uchar *data);
    // The header at the start of the device, left unread; none when the device holds less.
    static std::optional<PcxHeader> peek(QIODevice *device);

    int width() const { return int(xMax) - int(xMin) + 1; }
    int height() const { return int(yMax) - int(yMin) + 1; }
    bool isRle() const { return encoding == 1; }
    // The bytes of all scan line sets, every plane and padding included.
    qint64 decodedSize() const { return qint64(bytesPerLine) * planes * height(); }

    // Manufacturer, version, encoding and bits x planes: enough to claim the file.
    bool isPcx() const;
    // Everything a decode relies on; nullptr when the header is usable.
    const char *validate() const;
    QImage::Format imageFormat() const;
    // The most pixel data a writer can need for the picture, palette aside.
    qint64 maxPayload() const;
};

class PcxHandler : public QImageIOHandler
{
public:
    bool canRead() const override;
    bool read(QImage *image) override;

    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

    static bool canRead(QIODevice *device);

private:
    // The header, peeked once and kept, so that it still answers once read() has consumed it.
    const std::optional<PcxHeader> &peekHeader() const;

    mutable std::optional<PcxHeader> m_header;
    QSize m_scaledSize;
};

class PcxPlugin : public QImageIOPlugin
{
    Q_OBJECT
#ifdef QT_STATICPLUGIN
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pcx_builtin.json")
#else
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pcx.json")
#endif

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};
