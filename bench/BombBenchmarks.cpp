// Peak memory of decoding hostile files: pictures that declare far more than they hold, each decoded
// in a child process as the view decodes it, alone and two at once as the view and the prefetch do.
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "app/picture/PictureService.h"
#include "tests/support/CraftedPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace benchmarks {
namespace {

using namespace testsupport;

const QSize ViewBound(800, 600);

struct Bomb
{
    const char* name;
    std::function<QByteArray()> bytes;
};

const std::vector<Bomb>& BombSet()
{
    static const std::vector<Bomb> bombs = {
        {"progressive-grey-44000.jpg", [] { return CraftedJpeg(44000, 44000, {0x11}, JpegCoding::Progressive); }},
        {"progressive-420-16000.jpg",
         [] { return CraftedJpeg(16000, 16000, {0x22, 0x11, 0x11}, JpegCoding::Progressive); }},
        {"progressive-65500-short.jpg",
         [] { return CraftedJpeg(65500, 65500, {0x11, 0x11, 0x11}, JpegCoding::Progressive, 1000); }},
        {"multiscan-20000.jpg",
         [] { return CraftedJpeg(20000, 20000, {0x11, 0x11, 0x11}, JpegCoding::OneScanPerComponent); }},
        // Two that decode, near the limit of 128 MiB: 108 MB of coefficients, 56 MB of picture at 1/8.
        {"progressive-420-6000.jpg",
         [] { return CraftedJpeg(6000, 6000, {0x22, 0x11, 0x11}, JpegCoding::Progressive); }},
        {"baseline-420-30000.jpg", [] { return CraftedJpeg(30000, 30000, {0x22, 0x11, 0x11}, JpegCoding::Baseline); }},
        {"baseline-420-60000.jpg", [] { return CraftedJpeg(60000, 60000, {0x22, 0x11, 0x11}, JpegCoding::Baseline); }},
        {"baseline-420-65535-short.jpg",
         [] { return CraftedJpeg(65535, 65535, {0x22, 0x11, 0x11}, JpegCoding::Baseline, 1000); }},
        {"screen-65535.gif", [] { return CraftedGif(65535, 65535); }},
        {"rgb-30000.bmp", [] { return CraftedBmp(30000, 30000, 1 << 20); }},
        {"entries-65535.ico", [] { return CraftedIco(65535, CraftedPng(60000, 60000, 4)); }},
        {"rgb-65000.pcx", [] { return CraftedPcx(65000, 65000, 16); }},
        {"png-60000.jpg", [] { return CraftedPng(60000, 60000, 16); }},
    };
    return bombs;
}

QString BombPath(const char* name, const char* copy = "")
{
    const QString folder = QDir(inputs::Folder()).filePath(QStringLiteral("bombs"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QLatin1String(copy) + QLatin1String(name));
    if (!QFileInfo::exists(path)) {
        for (const Bomb& bomb : BombSet()) {
            if (qstrcmp(bomb.name, name) != 0)
                continue;
            QFile file(path);
            const QByteArray bytes = bomb.bytes();
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("Cannot write %s", qPrintable(path));
        }
    }
    return path;
}

// The peak of a child decoding `paths`, in MiB; negative when it did not report.
double childPeakMiB(const QStringList& paths)
{
    const QString printed = support::RunAndRead(QStringList{QCoreApplication::applicationFilePath(),
                                                            QStringLiteral("--decode-pictures")}
                                                + paths);
    bool ok = false;
    const qint64 kib = printed.toLongLong(&ok);
    return ok ? double(kib) / 1024 : -1;
}

// Every bomb alone, and the pairs that weigh most: two decodes at the limit's edge at once, and a
// bomb beside one.
void peakMemoryDecodingBombs(benchmark::State& state)
{
    double worstAlone = 0, worstPair = 0;
    std::string worstAloneName, worstPairName;
    for (auto _ : state) {
        for (const Bomb& bomb : BombSet()) {
            const double peak = childPeakMiB({BombPath(bomb.name)});
            if (peak < 0) {
                state.SkipWithError((std::string("no peak reported for ") + bomb.name).c_str());
                return;
            }
            state.counters[bomb.name] = peak;
            if (peak > worstAlone) {
                worstAlone = peak;
                worstAloneName = bomb.name;
            }
        }
        const std::vector<std::pair<QStringList, const char*>> pairs = {
            {{BombPath("progressive-420-6000.jpg"), BombPath("progressive-420-6000.jpg", "copy-")},
             "two progressive-420-6000"},
            {{BombPath("progressive-420-6000.jpg"), BombPath("baseline-420-30000.jpg")},
             "progressive-420-6000 + baseline-420-30000"},
            {{BombPath("progressive-grey-44000.jpg"), BombPath("baseline-420-30000.jpg")},
             "progressive-grey-44000 + baseline-420-30000"},
            {{BombPath("png-60000.jpg"), BombPath("rgb-30000.bmp")}, "png-60000 + rgb-30000.bmp"},
        };
        for (const auto& [paths, name] : pairs) {
            const double peak = childPeakMiB(paths);
            if (peak < 0) {
                state.SkipWithError((std::string("no peak reported for ") + name).c_str());
                return;
            }
            if (peak > worstPair) {
                worstPair = peak;
                worstPairName = name;
            }
        }
    }
    state.counters["worst_alone_MiB"] = worstAlone;
    state.counters["worst_pair_MiB"] = worstPair;
    state.SetLabel("worst alone: " + worstAloneName + ", worst pair: " + worstPairName);
}

} // namespace

int DecodePicturesAndReportPeak(const QStringList& paths)
{
    // A bomb that gets through fails to allocate instead of swamping the machine; its peak then
    // shows how near the cap it came.
    const rlimit cap{rlim_t(8) << 30, rlim_t(8) << 30};
    setrlimit(RLIMIT_AS, &cap);
    if (paths.size() > 1) {
        rt::PictureService::Prefetch(paths.at(1), ViewBound);
        // Decodes ahead start from the idle event loop; the worker is well into its decode before
        // the view starts its own, so the two overlap.
        QElapsedTimer started;
        started.start();
        while (started.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    rt::PictureService::Decode(paths.at(0), ViewBound);
    rt::PictureService::WaitForPrefetches();
    std::printf("%lld\n", static_cast<long long>(support::PeakResidentKiB()));
    return 0;
}

double AllocationLimitMiB()
{
    return QImageReader::allocationLimit();
}

void RegisterBombs()
{
    benchmark::RegisterBenchmark("memory/bombs", peakMemoryDecodingBombs)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace benchmarks
