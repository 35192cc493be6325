#pragma once

#include "app/picture/DecodeCache.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QScreen;

namespace rt {

class PictureFileStatusCall;

// Decodes go through one cache, so the second of two decodes of the same file at the same bound, as a
// step makes them, costs nothing, and a prefetched picture is ready when it is asked for.
namespace PictureService {
// `fullPath` decoded at `bound` as Picture::ImageFor describes it: EXIF orientation applied, the
// first frame of an animation, the largest image of an icon. A picture above the allocation limit is
// decoded scaled where its reader can scale and refused otherwise.
QImage Decode(const QString& fullPath, const QSize& bound, QSize* fullSize = nullptr);
// Every image the file holds, as an icon holds its sizes: at most 64 of them, together within the
// allocation limit; empty when none can be read. Window icons take them all, for the window system
// to choose from.
QList<QImage> DecodeEverySize(const QString& fullPath);
// As Decode, when the decode is kept or is to be made here. False, at once, when a worker has it
// under way or queued: it is then the first to be made, and Decodes() tells when it has ended.
// The file's status is the one `asked` for, when given.
bool DecodeUnlessUnderWay(const QString& fullPath, const QSize& bound, QImage* image, QSize* fullSize,
                          const std::shared_ptr<PictureFileStatusCall>& asked = {});

// Tells the UI thread that a decode on a worker has ended, or that the kept decodes were dropped,
// so that a picture waiting for one can be shown.
class DecodeNotifier : public QObject
{
    Q_OBJECT

signals:
    void Finished();
};
DecodeNotifier& Decodes();
// Decodes are in the colours of the screen they are shown on; a move to a screen with another
// profile drops the decodes made for the old one.
void ShowOn(const QScreen* screen);
// Has `requests` decoded on worker threads, most wanted first, for Decodes that come later, in place
// of every request still queued. The workers start when the event loop next turns.
void ReadAhead(const QList<DecodeCache::Request>& requests);
// The same, with the requests made only when the workers start, so that the event that asks for
// them does not wait for their making. A later ReadAhead replaces them unmade.
void ReadAhead(std::function<QList<DecodeCache::Request>()> makeRequests);
void Prefetch(const QString& fullPath, const QSize& bound);
void CancelReadAhead();
// What the kept decodes of `fullPath` cost, and what all of them may cost together, in bytes.
qsizetype KeptBytesOf(const QString& fullPath);
qsizetype CacheBytes();
// Starts what is waiting for the event loop, and returns once no decode ahead is queued or running.
void WaitForPrefetches();
void ClearCache();

// Tests watch every decode the service makes, on whichever thread makes it; an empty observer
// stops watching.
using DecodeObserver = std::function<void(const QString& fullPath, const QSize& bound)>;
void SetDecodeObserverForTesting(DecodeObserver observer);

} // namespace PictureService
} // namespace rt
