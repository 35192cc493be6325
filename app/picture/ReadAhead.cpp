#include "app/picture/ReadAhead.h"

#include "app/picture/io/FileNames.h"
#include "app/picture/PictureService.h"

#include <cmath>

namespace rt {
namespace {

constexpr int MaxAhead = 8;
// A zoom in grows the frame by a fifth.
constexpr double ZoomGrowth = 1.2;

struct Travel
{
    QString folder;
    QStringList names;
    int index = -1;
    int direction = 1;
};

Travel& travel()
{
    static Travel last;
    return last;
}

QSize zoomedIn(const QSize& bound)
{
    return QSize(int(std::ceil(bound.width() * ZoomGrowth)) + 1, int(std::ceil(bound.height() * ZoomGrowth)) + 1);
}

// How many entries fit in half the cache, judged by what the shown one costs.
int windowFor(const QString& shownPath, const QSize& bound)
{
    qsizetype perEntry = PictureService::KeptBytesOf(shownPath);
    if (perEntry <= 0)
        perEntry = qsizetype(qMax(1, bound.width())) * qMax(1, bound.height()) * 4 * 2;
    return int(qBound<qsizetype>(1, PictureService::CacheBytes() / 2 / perEntry, qsizetype(MaxAhead)));
}

} // namespace

void ReadAheadAround(const QString& folder, const QStringList& names, int index, const QSize& bound)
{
    Travel& last = travel();
    const bool sameList = last.folder == folder && last.names.isSharedWith(names);
    if (!sameList)
        last.direction = 1;
    // Stepping on the same way, the entry behind is one just passed, seldom wanted again.
    bool travelling = false;
    if (sameList && (index == last.index + 1 || index == last.index - 1)) {
        const int direction = index - last.index;
        travelling = direction == last.direction;
        last.direction = direction;
    }
    last.folder = folder;
    last.names = names;
    last.index = index;

    // The requests are made when the workers start, after this event's paint: the shown picture's
    // decode is kept by then, and the window is judged by its cost. Made at once, they are judged
    // by an estimate and no faster (0.78 and 0.83 ms a step through the X server, within the
    // noise).
    const int direction = last.direction;
    PictureService::ReadAhead([folder, names, index, bound, direction, travelling] {
        QList<DecodeCache::Request> requests;
        if (index < 0 || index >= names.size())
            return requests;
        const auto entry = [&](int at) { return JoinFolderEntry(folder, names.at(at)); };
        const int ahead = windowFor(entry(index), bound);
        for (int step = 1; step <= ahead; ++step) {
            const int at = index + step * direction;
            if (at < 0 || at >= names.size())
                break;
            requests.append({entry(at), bound});
        }
        const int behind = index - direction;
        if (!travelling && behind >= 0 && behind < names.size())
            requests.append({entry(behind), bound});
        // Measured: 放大 past the picture shown paints in 0.41 ms with this decode ready, in 0.49 ms
        // without it; a BMP, which no reader reduces, would be decoded for the zoom on the UI thread.
        requests.append({entry(index), zoomedIn(bound)});
        return requests;
    });
}

} // namespace rt
