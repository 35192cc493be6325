/*
 * Makes the pictures and folders that the benchmarks read, on first demand, and keeps them on disk
 * for later runs. One computed photograph is written as two JPEGs, a BMP and a PCX; the GIF is
 * coded from the BMP, and the step, slideshow and colour-profile inputs come from the baseline
 * JPEG by copying, linking, turning or inserting a profile. Copies and derived JPEGs are checked
 * against the age of their source, while the two big listing folders count as finished once a
 * marker file exists. A picture that cannot be written ends the program through qFatal.
 */
#include "bench/Inputs.h"

#include "app/picture/ParallelFor.h"
#include "app/runtime/files/Paths.h"
#include "bench/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <vector>

namespace inputs {
namespace {

const QSize PhotoSize(6000, 4000);

// Random values on a square lattice, read back with smooth interpolation: one octave of value noise.
class Lattice
{
public:
    // Two more points than whole cells, because At reads the point after the cell it is in. For a
    // width of 6000 and a spacing of 1024 that is 5 + 2 = 7 columns; x = 5999 lies in cell 5 and
    // reads columns 5 and 6.
    Lattice(int spacing, const QSize& size, std::mt19937& random)
        : spacing_(spacing), columns_(size.width() / spacing + 2), rows_(size.height() / spacing + 2),
          values_(size_t(columns_) * rows_)
    {
        // The generator is shared, so each lattice goes on where the one before stopped: changing
        // the order or size of the lattices changes the whole picture.
        std::uniform_real_distribution<float> uniform(-1.f, 1.f);
        for (float& value : values_)
            value = uniform(random);
    }

    // Blends the four lattice points around the pixel, first along x on the rows above and below,
    // then along y. There is no bounds check: x and y must lie inside the size given to the
    // constructor.
    float At(int x, int y) const
    {
        const int cx = x / spacing_, cy = y / spacing_;
        const float fx = smooth(float(x % spacing_) / spacing_), fy = smooth(float(y % spacing_) / spacing_);
        const float* row = &values_[size_t(cy) * columns_ + cx];
        const float top = row[0] + (row[1] - row[0]) * fx;
        const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells meet without a crease.
    // For example, 0.25 gives 0.0625 * 2.5 = 0.156.
    static float smooth(float t) { return t * t * (3 - 2 * t); }

    // The counts must be declared before `values_`: members are initialised in this order, and the
    // vector's size is computed from them.
    int spacing_, columns_, rows_;
    std::vector<float> values_;
};

// Detail at every scale with the falling spectrum of natural scenes, hard edges between regions at
// several scales, muted colour and sensor grain: it costs a JPEG coder about what a camera picture does.
QImage photographic(const QSize& size)
{
    // A fixed seed, so that a picture made again has the same content.
    std::mt19937 random(20240601);
    std::vector<Lattice> luminance, chroma, regions;
    std::vector<float> weights;
    // Ten octaves, the coarse ones strongest: spacing 1024 weighs 1024^0.3 = 8 and spacing 2 about
    // 1.23.
    for (int spacing = 1024; spacing >= 2; spacing /= 2) {
        luminance.emplace_back(spacing, size, random);
        weights.push_back(std::pow(float(spacing), 0.3f));
    }
    // Colour stops at a spacing of 16, so it varies more softly than the light.
    for (int spacing = 512; spacing >= 16; spacing /= 2)
        chroma.emplace_back(spacing, size, random);
    // Region edges from coarse to fine, each with its own change of light and colour.
    struct Edge
    {
        // Where a region's noise exceeds `threshold`, the other three are added to the pixel's
        // light and colour differences.
        float threshold, light, blue, red;
    };
    const std::vector<std::pair<int, Edge>> edges = {
        {700, {0.25f, 40, -6, 12}}, {230, {0.4f, -45, 14, -4}}, {80, {0.45f, 30, 4, 8}}, {24, {0.5f, -25, -5, 3}}};
    for (const auto& edge : edges)
        regions.emplace_back(edge.first, size, random);
    float total = 0;
    for (float w : weights)
        total += w;

    QImage image(size, QImage::Format_RGB32);
    // A call writes its own row and just reads the lattices, so the rows can be computed in any
    // order.
    rt::ParallelFor(size.height(), [&](int y) {
        // Seeding by row number keeps the grain independent of which thread takes the row. The
        // unsigned product wraps around, which is well defined.
        std::minstd_rand grain(uint32_t(y) * 2654435761u + 1);
        std::uniform_int_distribution<int> noise(-6, 6);
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            float l = 0;
            for (size_t k = 0; k < luminance.size(); ++k)
                l += luminance[k].At(x, y) * weights[k];
            // Dividing by the sum of the weights brings the noise into -1 to 1, so the light lies
            // between -70 and 310 before the edges; the clamp below deals with the excess.
            l = 120 + 190 * l / total;
            float cb = 0, cr = 0;
            // Red reads the same lattices as blue, mirrored left to right, which saves a second
            // set. The mirrored column stays within 0 to width - 1.
            for (size_t k = 0; k < chroma.size(); ++k) {
                cb += chroma[k].At(x, y) * 6;
                cr += chroma[k].At(size.width() - 1 - x, y) * 6;
            }
            // Regions overlap and their changes add up: a pixel inside the first and third gains
            // 40 + 30 = 70 of light.
            for (size_t k = 0; k < edges.size(); ++k) {
                const Edge& edge = edges[k].second;
                if (regions[k].At(x, y) > edge.threshold) {
                    l += edge.light;
                    cb += edge.blue;
                    cr += edge.red;
                }
            }
            const auto clamp = [](float v) { return qBound(0, int(v), 255); };
            // One grain value goes to all three channels, so it changes the light and not the hue.
            const int g = noise(grain);
            line[x] = qRgb(clamp(l + 1.4f * cr + g), clamp(l - 0.34f * cb - 0.71f * cr + g), clamp(l + 1.77f * cb + g));
        }
    });
    return image;
}

// The 24-bit PCX coding: a 128-byte header, then each scan line as three planes of run-length coded
// bytes, runs kept inside their plane.
QByteArray pcx24(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    // A plane's line takes an even number of bytes, so a width of 5 is stored as 6.
    const int w = image.width(), h = image.height(), bytesPerLine = (w + 1) & ~1;
    QByteArray out(128, '\0');
    const auto put16 = [&out](int at, int value) {
        out[at] = char(value & 0xFF);
        out[at + 1] = char((value >> 8) & 0xFF);
    };
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // PCX stores the last column and row, not the size: 5999 and 3999 for a 6000 x 4000 picture.
    // The first ones stay 0 from the cleared header.
    put16(8, w - 1);
    put16(10, h - 1);
    put16(12, 72);
    put16(14, 72);
    out[65] = 3;
    put16(66, bytesPerLine);
    put16(68, 1);
    // No byte of a plane costs more than two in the output, a count and a value, so this holds the
    // worst case without growing.
    out.reserve(128 + qsizetype(h) * bytesPerLine * 3 * 2);
    // With an odd width the last byte is never written by the loop below and stays the zero
    // padding.
    std::vector<uchar> plane(size_t(bytesPerLine), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = image.constScanLine(y);
        for (int channel = 0; channel < 3; ++channel) {
            for (int x = 0; x < w; ++x)
                plane[size_t(x)] = line[x * 3 + channel];
            for (int x = 0; x < bytesPerLine;) {
                // A count has six bits, hence the limit of 63.
                int run = 1;
                while (x + run < bytesPerLine && run < 63 && plane[size_t(x + run)] == plane[size_t(x)])
                    ++run;
                // Bytes from 0xC0 up would be read as a count, so even a single one needs a count
                // before it. One 0x20 is written as 20, one 0xC5 as C1 C5, and five 0x20 as C5 20.
                if (run > 1 || plane[size_t(x)] >= 0xC0)
                    out.append(char(0xC0 | run));
                out.append(char(plane[size_t(x)]));
                x += run;
            }
        }
    }
    return out;
}

// A GIF with a palette of 3-3-2 bits of red, green and blue. Qt has no GIF writer: the LZW codes are
// the pixels themselves, nine bits each, with a clear code often enough that the code table never
// outgrows nine bits.
QByteArray gif8(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QByteArray out("GIF89a");
    const auto put16 = [&out](int value) {
        out.append(char(value & 0xFF));
        out.append(char((value >> 8) & 0xFF));
    };
    put16(w);
    put16(h);
    out.append(char(0xF7));
    out.append('\0');
    out.append('\0');
    // The index is made of the bits rrrgggbb, as the pixel codes below build it, and each part is
    // stretched to 0 to 255. Index 227 has red 7, green 0 and blue 3, giving 255, 0, 255.
    for (int i = 0; i < 256; ++i) {
        out.append(char(((i >> 5) & 7) * 255 / 7));
        out.append(char(((i >> 2) & 7) * 255 / 7));
        out.append(char((i & 3) * 255 / 3));
    }
    out.append(',');
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    out.append('\0');
    out.append(char(8));
    // A decoder adds one table entry for each code after the first that follows a clear. 250
    // pixels add 249 entries, 258 to 506, which stays below the 512 where codes would grow to ten
    // bits.
    constexpr int Clear = 256, End = 257, Run = 250;
    QByteArray codes;
    codes.reserve(qsizetype(w) * h * 9 / 8 + 1024);
    quint32 bits = 0;
    int count = 0;
    // Packs codes from the lowest bit up; at most 7 bits wait between calls, so 16 is the most
    // `bits` ever holds. Clear (256) writes 00 and leaves a single 1; a following code 5 makes 5 *
    // 2 + 1 = 11, written as 0B.
    const auto code = [&](int value) {
        bits |= quint32(value) << count;
        count += 9;
        while (count >= 8) {
            codes.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    // Starting at the limit puts a clear code before the very first pixel. The count carries on
    // across lines.
    int sinceClear = Run;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (sinceClear == Run) {
                code(Clear);
                sinceClear = 0;
            }
            // For example, red 200, green 100 and blue 50 become 6, 3 and 0, so the code is 192 +
            // 12 + 0 = 204.
            code((qRed(line[x]) >> 5) << 5 | (qGreen(line[x]) >> 5) << 2 | qBlue(line[x]) >> 6);
            ++sinceClear;
        }
    }
    code(End);
    if (count > 0)
        codes.append(char(bits & 0xFF));
    // The data goes out in blocks of at most 255 bytes, each after its length: 600 bytes make 255,
    // 255 and 90. A block of length zero ends them.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

// QSaveFile puts the file in place at commit, so a failed write leaves no partial file that a
// later existence check would accept.
bool writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

bool writeJpeg(const QImage& image, const QString& path, bool progressive)
{
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image);
}

// Makes the photographic picture's four files together, when any of them is missing.
void makePhotoFiles()
{
    const QDir folder(Folder());
    const QStringList names = {"photo-baseline.jpg", "photo-progressive.jpg", "photo.bmp", "photo.pcx"};
    bool missing = false;
    // All four are made again even if one is missing, so they show the same picture. The new
    // baseline JPEG is then younger than its copies, which makes copyOnce replace them.
    for (const QString& name : names)
        missing = missing || !folder.exists(name);
    if (!missing)
        return;
    const QImage photo = photographic(PhotoSize);
    if (!writeJpeg(photo, folder.filePath(names[0]), false) || !writeJpeg(photo, folder.filePath(names[1]), true)
        || !photo.convertToFormat(QImage::Format_RGB888).save(folder.filePath(names[2]), "BMP")
        || !writeFile(folder.filePath(names[3]), pcx24(photo)))
        qFatal("Cannot write the benchmark pictures to %s", qPrintable(folder.path()));
}

// `name` must be one of the four that makePhotoFiles writes.
QString photoFile(const QString& name)
{
    makePhotoFiles();
    return QDir(Folder()).filePath(name);
}

// Copies `picture` to `copy` unless an up-to-date copy is there.
void copyOnce(const QString& picture, const QString& copy)
{
    const QFileInfo source(picture), target(copy);
    if (target.exists() && target.size() == source.size() && target.lastModified() >= source.lastModified())
        return;
    // QFile::copy does not overwrite, so an outdated copy has to go first.
    QFile::remove(copy);
    if (!QDir().mkpath(target.path()) || !QFile::copy(picture, copy))
        qFatal("Cannot copy %s to %s", qPrintable(picture), qPrintable(copy));
}

// `jpeg` with `profile` in one APP2 ICC_PROFILE chunk right after its start of image.
QByteArray withProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    // The length is given because the literal contains zero bytes: 2 of marker, 2 of length, 12 of
    // identifier with its zero, then chunk 1 of 1.
    QByteArray chunk("\xFF\xE2\0\0ICC_PROFILE\0\x01\x01", 18);
    chunk += profile;
    // The length counts itself but not the marker. A profile of 560 bytes gives 578 - 2 = 576,
    // stored as 02 40. It has 16 bits, so the profile may have at most 65519 bytes.
    const int length = int(chunk.size()) - 2;
    chunk[2] = char(length >> 8);
    chunk[3] = char(length & 0xFF);
    return jpeg.left(2) + chunk + jpeg.mid(2);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

// The environment variable takes precedence over the folder fixed at build time.
QString Folder()
{
    const QString folder = qEnvironmentVariableIsSet("TAVREL_BENCH_DATA") ? qEnvironmentVariable("TAVREL_BENCH_DATA")
                                                                          : QStringLiteral(TAVREL_BENCH_DATA);
    QDir().mkpath(folder);
    return folder;
}

QString BaselineJpeg()
{
    return photoFile(QStringLiteral("photo-baseline.jpg"));
}

QString ProgressiveJpeg()
{
    return photoFile(QStringLiteral("photo-progressive.jpg"));
}

QString Bmp24()
{
    return photoFile(QStringLiteral("photo.bmp"));
}

QString Pcx24()
{
    return photoFile(QStringLiteral("photo.pcx"));
}

QString Gif8()
{
    const QString path = QDir(Folder()).filePath(QStringLiteral("photo.gif"));
    // The BMP is lossless, so the GIF is coded from the photograph's exact pixels.
    if (!QFileInfo::exists(path) && !writeFile(path, gif8(QImage(Bmp24()))))
        qFatal("Cannot write %s", qPrintable(path));
    return path;
}

QString SmallJpeg()
{
    const QString path = QDir(Folder()).filePath(QStringLiteral("small.jpg"));
    if (!QFileInfo::exists(path) && !writeJpeg(photographic(QSize(640, 480)), path, false))
        qFatal("Cannot write %s", qPrintable(path));
    return path;
}

// Use a different `name` for each picture: nothing is removed from the folder, so two pictures
// under one name would both be listed.
QString FolderWith(const QString& picture, const QString& name)
{
    const QString folder = QDir(Folder()).filePath(name);
    copyOnce(picture, QDir(folder).filePath(QFileInfo(picture).fileName()));
    return folder;
}

QString StepFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("step"));
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        copyOnce(BaselineJpeg(), QDir(folder).filePath(QString::fromLatin1(name)));
    return folder;
}

// The second picture is turned by 180 degrees, so a step to it changes the screen while size and
// content stay comparable.
QString TurnedStepFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("step-turned"));
    // These copies also create the folder, which jpegtran needs for its output.
    copyOnce(BaselineJpeg(), QDir(folder).filePath(QStringLiteral("1.jpg")));
    copyOnce(BaselineJpeg(), QDir(folder).filePath(QStringLiteral("3.jpg")));
    const QString turned = QDir(folder).filePath(QStringLiteral("2.jpg"));
    const QFileInfo made(turned), baseline(BaselineJpeg());
    if (!made.exists() || made.lastModified() < baseline.lastModified()) {
        if (!support::Run({QStringLiteral("jpegtran"), QStringLiteral("-rotate"), QStringLiteral("180"),
                           QStringLiteral("-outfile"), turned, baseline.filePath()}))
            qFatal("Cannot turn %s with jpegtran", qPrintable(baseline.filePath()));
    }
    return folder;
}

QString AdobeRgbJpeg()
{
    const QString path = QDir(Folder()).filePath(QStringLiteral("photo-adobe-rgb.jpg"));
    const QFileInfo made(path), baseline(BaselineJpeg());
    if (made.exists() && made.lastModified() >= baseline.lastModified())
        return path;
    // Ghostscript's A98 profile, a matrix profile as cameras embed.
    const QByteArray profile = fileBytes(QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc"));
    // The coded picture data is the baseline's own, so the two files differ in the profile alone.
    if (!writeFile(path, withProfile(fileBytes(baseline.filePath()), profile)))
        qFatal("Cannot write %s", qPrintable(path));
    return path;
}

QString AdobeRgbStepFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("step-adobe-rgb"));
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        copyOnce(AdobeRgbJpeg(), QDir(folder).filePath(QString::fromLatin1(name)));
    return folder;
}

QString SlideshowFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("slideshow"));
    QDir().mkpath(folder);
    const QString photo = BaselineJpeg();
    for (int i = 1; i <= 41; ++i) {
        // Two digits with a leading zero, photo01 to photo41, make name order the same as number
        // order.
        const QString entry = QDir(folder).filePath(QStringLiteral("photo%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        // Links to one file keep the folder small; each entry is still decoded by its own name.
        if (!QFileInfo::exists(entry) && ::link(rt::PathToBytes(photo).constData(), rt::PathToBytes(entry).constData()) != 0)
            copyOnce(photo, entry);
    }
    return folder;
}

QString ListingFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("listing"));
    // Written last, so a folder left half filled by a stopped run is filled again.
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    if (QFileInfo::exists(done))
        return folder;
    QDir().mkpath(folder);
    // Six in ten carry a picture suffix, in the mix of cases that real folders hold.
    static const char* const suffixes[] = {".jpg", ".JPG", ".bmp", ".jpeg", ".gif", ".pcx",
                                           ".txt", ".png", ".xmp", ".raw"};
    for (int i = 0; i < 100000; ++i) {
        const QString name = QStringLiteral("IMG_%1%2").arg(i + 1).arg(QLatin1String(suffixes[i % 10]));
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("Cannot make %s", qPrintable(file.fileName()));
    }
    QFile(done).open(QIODevice::WriteOnly);
    return folder;
}

QString MixedListingFolder()
{
    const QString folder = QDir(Folder()).filePath(QStringLiteral("listing-mixed"));
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    if (QFileInfo::exists(done))
        return folder;
    QDir().mkpath(folder);
    // Some stems below are not valid UTF-8, so the paths are built as bytes and passed straight to
    // the system.
    const QByteArray base = rt::PathToBytes(folder) + '/';
    static const char* const stems[] = {"IMG_%04d", "DSC%05d", "\xe5\xbe\xae\xe4\xbf\xa1\xe5\x9b\xbe\xe7\x89\x87_2019%04d",
                                        "Screenshot 2021-03-%02d at 10.%02d", "\xe7\x85\xa7\xe7\x89\x87 (%d)",
                                        "caf\xe9 %d", "\xb2\xe2\xca\xd4%d", "scan\\page %d", "P%07d", "holiday-%d-final"};
    static const char* const suffixes[] = {".jpg", ".JPG", ".bmp", ".jpeg", ".gif", ".pcx",
                                           ".txt", ".png", ".xmp", ".mov"};
    for (int i = 0; i < 100000; ++i) {
        char name[128];
        // The tens digit picks the stem and the units digit the suffix, so every hundred numbers
        // cover all 100 pairs. 237 takes stem 3 and suffix 7: "Screenshot 2021-03-14 at
        // 10.08_237.png".
        const int stem = (i / 10) % 10;
        // This stem has two number fields, the others one.
        if (stem == 3)
            std::snprintf(name, sizeof name, stems[stem], i % 28 + 1, i / 28 % 60);
        else
            std::snprintf(name, sizeof name, stems[stem], i);
        // The appended number keeps names distinct where a stem repeats, as the screenshot's day
        // and minute do.
        const QByteArray path = base + name + "_" + QByteArray::number(i) + suffixes[i % 10];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            qFatal("Cannot make %s", path.constData());
        ::close(fd);
    }
    // Twenty folders of each kind among the files. The result is ignored, so those left by a
    // stopped run do no harm.
    for (int i = 0; i < 40; ++i)
        ::mkdir((base + (i % 2 ? "2019-" : "\xe7\x9b\xb8\xe5\x86\x8c ") + QByteArray::number(i)).constData(), 0755);
    QFile(done).open(QIODevice::WriteOnly);
    return folder;
}

} // namespace inputs
