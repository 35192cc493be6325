// PCX decode speed against Qt's own BMP decode of the same 6000x4000 24-bit picture:
// the PCX reader should take no longer than the BMP one.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtPlugin>

#include <benchmark/benchmark.h>

#include <cstdlib>

// The plugin is linked statically, and without this import QImageReader would not find the PCX
// reader.
Q_IMPORT_PLUGIN(PcxPlugin)

namespace {

// An even width matters for PCX, whose scan lines hold an even number of bytes per plane: 6000
// needs no padding byte.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients with sensor-like noise: mostly literals, short runs and bytes from
// 0xC0 up that have to be escaped, as in a photo.
QImage photoLike()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A fixed seed gives the same picture, and so the same amount of work, in every run.
    quint32 seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The remainder is 0 to 8, so the noise runs from -4 to 4.
            const int noise = int((seed >> 24) % 9) - 4;
            // The mask wraps instead of clamping: at x = 0 a noise of -4 becomes 252, which adds
            // bytes from 0xC0 up even at the dark edge.
            const int r = (x * 255 / kWidth + noise) & 0xFF;
            const int g = (y * 255 / kHeight + noise) & 0xFF;
            const int b = ((x + y) * 255 / (kWidth + kHeight) + 2 * noise) & 0xFF;
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

void appendLe16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

// Three planes per scan line, each run-length encoded on its own, as common writers do.
QByteArray encodePcx(const QImage &image)
{
    // The PCX header is 128 bytes long, and the fields not set below stay 0.
    QByteArray out(128, '\0');
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The header stores the last column and row, not the size, low byte first: a width of 6000 is
    // written as 5999, bytes 0x6F 0x17.
    out[8] = char((image.width() - 1) & 0xFF);
    out[9] = char((image.width() - 1) >> 8);
    out[10] = char((image.height() - 1) & 0xFF);
    out[11] = char((image.height() - 1) >> 8);
    out[65] = 3;
    // Bytes per line of one plane, here the width itself: 6000 is 0x70 0x17.
    out[66] = char(image.width() & 0xFF);
    out[67] = char(image.width() >> 8);
    out[68] = 1;
    QByteArray plane(image.width(), '\0');
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Red, green, then blue, the order in which PCX stores its planes.
        for (int shift : {16, 8, 0}) {
            for (int x = 0; x < image.width(); ++x)
                plane[x] = char((line[x] >> shift) & 0xFF);
            for (int x = 0; x < image.width();) {
                const char v = plane[x];
                int n = 1;
                // A run's length has only six bits, hence 63 at most, and it ends with the plane's
                // line.
                while (x + n < image.width() && n < 63 && plane[x + n] == v)
                    ++n;
                // Five bytes of 0x20 become C5 20. A lone 0x20 is written bare, but a lone 0xC5
                // needs C1 C5, or it would be read as a count.
                if (n > 1 || quint8(v) >= 0xC0)
                    out.append(char(0xC0 | n));
                out.append(v);
                x += n;
            }
        }
    }
    return out;
}

struct Files
{
    QTemporaryDir dir;
    QString pcx;
    QString bmp;

    Files()
    {
        const QImage image = photoLike();
        pcx = dir.filePath(QStringLiteral("photo.pcx"));
        bmp = dir.filePath(QStringLiteral("photo.bmp"));
        QFile out(pcx);
        // Without both files there is nothing to compare, so any failure ends the program.
        if (!out.open(QIODevice::WriteOnly) || out.write(encodePcx(image)) < 0 || !image.save(bmp, "BMP"))
            std::abort();
    }
};

// Built at the first call and kept until exit, so both benchmarks read the same pair. The call is
// made before decode() starts its loop, which keeps the encoding out of the timing.
const Files &files()
{
    static const Files f;
    return f;
}

void decode(benchmark::State &state, const QString &path)
{
    // 0 lifts Qt's allocation limit, so that it cannot refuse the 96 million bytes this picture
    // takes at four bytes a pixel.
    QImageReader::setAllocationLimit(0);
    for (auto _ : state) {
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull()) {
            state.SkipWithError(qPrintable(reader.errorString()));
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    // Counts pixels, 24 million a round, so the report also gives pixels per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Decode24BitPcx(benchmark::State &state)
{
    decode(state, files().pcx);
}

void BM_Decode24BitBmpReference(benchmark::State &state)
{
    decode(state, files().bmp);
}

} // namespace

BENCHMARK(BM_Decode24BitPcx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode24BitBmpReference)->Unit(benchmark::kMillisecond)->UseRealTime();
