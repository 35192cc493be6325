#include "app/picture/PictureService.h"

#include "app/picture/colour/DisplayProfile.h"
#include "app/picture/decode/DecodeBudget.h"
#include "app/picture/decode/DecodeCancel.h"
#include "app/picture/decode/JpegHeader.h"
#include "app/picture/decode/Orientation.h"
#include "app/picture/decode/ReaderSetup.h"
#include "app/picture/decode/ReadInColour.h"
#include "app/picture/DecodeCache.h"
#include "app/picture/io/BoundedFile.h"
#include "app/picture/io/FileNames.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QtPlugin>
#include <atomic>
#include <utility>

// PCX, which Qt does not read, comes from our own image-format plugin.
Q_IMPORT_PLUGIN(PcxPlugin)

// There is no log: the lines of this category show only when QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcPicture, "tavrel.picture", QtCriticalMsg)

namespace rt {
namespace PictureService {
namespace {

// Enough for some fifty pictures at the size of the main view, or fifteen photos kept at an eighth.
constexpr qsizetype MaxCacheBytes = 32 * 1024 * 1024;

QMutex observerMutex;
DecodeObserver observer;

void tellObserver(const QString& fullPath, const QSize& bound)
{
    QMutexLocker lock(&observerMutex);
    if (observer)
        observer(fullPath, bound);
}

// A file that no bound would show: it is not tried again while it stays as it is.
DecodedPicture undecodable(const QString& fullPath, const QString& why)
{
    qCWarning(lcPicture) << "Cannot decode" << DisplayName(fullPath) << qUtf8Printable("(" + why + ")");
    DecodedPicture failed;
    failed.undecodable = true;
    return failed;
}

// A decode that its weighing does not let start, logged. One over the allocation limit is refused
// for this bound only, as a smaller one may fit.
DecodedPicture refused(const QString& fullPath, DecodeWeight weight)
{
    if (weight == DecodeWeight::DamagedJpeg)
        return undecodable(fullPath, QStringLiteral("its JPEG header is cut short or damaged"));
    qCWarning(lcPicture) << "Cannot decode" << DisplayName(fullPath) << "within the allocation limit";
    return DecodedPicture();
}

DecodedPicture decodeFile(const QString& fullPath, const QSize& bound)
{
    tellObserver(fullPath, bound);
    DecodedPicture decoded;
    QString whyNot;
    const std::unique_ptr<QIODevice> file = OpenPictureFile(fullPath, &whyNot);
    if (!file)
        return undecodable(fullPath, whyNot);
    // A JPEG needs nothing of Qt's reader, whose first use loads and asks the image plugins: it is
    // decoded as the file stores it, then turned by its EXIF orientation, so a turn across asks for
    // the bound across too.
    const JpegHeader jpeg = ReadJpegHeader(file.get());
    if (jpeg.valid) {
        const QSize stored(jpeg.width, jpeg.height);
        const bool across = OrientationTransformation(jpeg.orientation) & QImageIOHandler::TransformationRotate90;
        const QSize scaled = JpegScaledSize(stored, across ? bound.transposed() : bound);
        const DecodeWeight weight = WeighDecode(jpeg, nullptr, scaled);
        if (weight != DecodeWeight::Fits)
            return refused(fullPath, weight);
        decoded.image = ReadJpegInColour(file.get(), jpeg, scaled, ShownProfile());
        if (!decoded.image.isNull()) {
            decoded.fullSize = across ? stored.transposed() : stored;
            qCDebug(lcPicture) << "Decoded" << fullPath << "at" << decoded.image.size() << "of" << stored;
            return decoded;
        }
        if (DecodeCancelled())
            return DecodedPicture();
        file->seek(0);
    }
    // The format is told by the content alone: a reader given the suffix as a hint trusts it, and a
    // PNG named .jpg would not show.
    QImageReader reader(file.get());
    decoded.fullSize = PrepareReader(reader, bound, jpeg);
    // The limit Qt applies weighs only the picture a reader returns, not what the decoder holds to
    // make it, so what the header declares is weighed first, at the size the reader is set up for.
    const DecodeWeight weight = WeighDecode(jpeg, &reader, reader.scaledSize());
    if (weight != DecodeWeight::Fits)
        return refused(fullPath, weight);
    // A JPEG is here only once libjpeg has given up on it, so the reader alone tries it.
    QImage image = jpeg.valid ? ReadJpegByReader(reader, jpeg, ShownProfile()) : ReadInColour(reader, jpeg, ShownProfile());
    if (image.isNull())
        return DecodeCancelled() ? DecodedPicture() : undecodable(fullPath, reader.errorString());
    // A reader that could not tell the size before decoding leaves the scaling to the cache.
    if (!decoded.fullSize.isValid() || !reader.scaledSize().isValid())
        decoded.fullSize = image.size();
    decoded.image = image;
    qCDebug(lcPicture) << "Decoded" << fullPath << "at" << image.size() << "of" << decoded.fullSize;
    return decoded;
}

void tellDecodeFinished()
{
    // The application outlives the workers: the last of its post routines waits for them.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { emit Decodes().Finished(); }, Qt::QueuedConnection);
}

DecodeCache& sharedCache()
{
    // Decodes ahead run on several cores, leaving one to the user interface.
    static DecodeCache cache(MaxCacheBytes, decodeFile, qBound(1, QThread::idealThreadCount() - 1, 4),
                              tellDecodeFinished);
    // Prefetches still running when the application goes must not outlive the image plugins; a read
    // that the file system keeps is given up, so the end waits only for the decoder to stop. The
    // cache may be made before the application, for the splash's picture.
    static std::atomic<bool> finishedAtExit{false};
    if (!finishedAtExit.load() && QCoreApplication::instance() && !finishedAtExit.exchange(true)) {
        qAddPostRoutine([] {
            AbandonPictureReads();
            sharedCache().Clear();
        });
    }
    return cache;
}

} // namespace

QImage Decode(const QString& fullPath, const QSize& bound, QSize* fullSize)
{
    const DecodedPicture decoded = sharedCache().Get(fullPath, bound);
    if (fullSize)
        *fullSize = decoded.fullSize;
    return decoded.image;
}

QList<QImage> DecodeEverySize(const QString& fullPath)
{
    constexpr int MostSizes = 64;
    QList<QImage> images;
    const std::unique_ptr<QIODevice> file = OpenPictureFile(fullPath);
    if (!file)
        return images;
    const JpegHeader jpeg = ReadJpegHeader(file.get());
    QImageReader reader(file.get());
    // The sizes read stay held while the next is decoded; one that would pass the limit is left
    // out, as the reader leaves out one it cannot read.
    qint64 heldBytes = 0;
    int tried = 0;
    do {
        if (WeighDecode(jpeg, &reader, QSize(), heldBytes) == DecodeWeight::Fits) {
            const QImage image = reader.read();
            if (!image.isNull()) {
                images.append(image);
                heldBytes += image.sizeInBytes();
            }
        }
    } while (++tried < MostSizes && reader.jumpToNextImage());
    return images;
}

bool DecodeUnlessUnderWay(const QString& fullPath, const QSize& bound, QImage* image, QSize* fullSize,
                          const std::shared_ptr<PictureFileStatusCall>& asked)
{
    // One status serves the look-up and the decode that may follow, so that a file on a hung mount
    // costs one bound.
    DecodeCache::FileStatus status;
    status.answered = asked ? AwaitPictureFileStatus(asked, &status.info) : StatPictureFile(fullPath, &status.info);
    DecodedPicture decoded;
    switch (sharedCache().Look(fullPath, bound, &decoded, &status)) {
    case DecodeCache::Readiness::UnderWay:
        return false;
    case DecodeCache::Readiness::Absent:
        decoded = sharedCache().Get(fullPath, bound, &status);
        break;
    case DecodeCache::Readiness::Ready:
        break;
    }
    *image = decoded.image;
    *fullSize = decoded.fullSize;
    return true;
}

DecodeNotifier& Decodes()
{
    static DecodeNotifier notifier;
    return notifier;
}

void ShowOn(const QScreen* screen)
{
    if (ShowOnScreen(screen))
        sharedCache().Clear();
}

namespace {

// What the next start of the workers is to read ahead, made then.
std::function<QList<DecodeCache::Request>()>& pendingReadAhead()
{
    static std::function<QList<DecodeCache::Request>()> makeRequests;
    return makeRequests;
}

void submitReadAhead()
{
    const auto makeRequests = std::exchange(pendingReadAhead(), nullptr);
    if (makeRequests)
        sharedCache().ReadAhead(makeRequests());
}

} // namespace

void ReadAhead(const QList<DecodeCache::Request>& requests)
{
    ReadAhead([requests] { return requests; });
}

void ReadAhead(std::function<QList<DecodeCache::Request>()> makeRequests)
{
    pendingReadAhead() = std::move(makeRequests);
    if (!QCoreApplication::instance())
        return submitReadAhead();
    // The workers start once the event loop has no event left, the paint that puts up the picture
    // just shown included, so that they do not compete with it. A timer of its own fires only then;
    // a zero single shot would be a posted event, delivered before the paint. Measured: a step
    // through the X server shows in 0.81 ms so, in 0.89 ms with the workers started at once.
    static QTimer* const idle = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [] { submitReadAhead(); });
        return timer;
    }();
    idle->start();
}

void Prefetch(const QString& fullPath, const QSize& bound)
{
    ReadAhead({{fullPath, bound}});
}

void CancelReadAhead()
{
    pendingReadAhead() = nullptr;
    sharedCache().CancelReadAhead();
}

qsizetype KeptBytesOf(const QString& fullPath)
{
    return sharedCache().KeptBytesOf(fullPath);
}

qsizetype CacheBytes()
{
    return sharedCache().MaxBytes();
}

void WaitForPrefetches()
{
    submitReadAhead();
    sharedCache().WaitForPrefetches();
}

void ClearCache()
{
    pendingReadAhead() = nullptr;
    sharedCache().Clear();
}

void SetDecodeObserverForTesting(DecodeObserver newObserver)
{
    QMutexLocker lock(&observerMutex);
    observer = std::move(newObserver);
}

} // namespace PictureService
} // namespace rt
