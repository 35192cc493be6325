#include "app/runtime/ReadAhead.h"

#include "app/runtime/Lists.h"
#include "app/runtime/Paths.h"
#include "app/runtime/PictureService.h"

#include <QPointer>
#include <cmath>

namespace rt {
namespace {

constexpr int MaxAhead = 8;
// A zoom in grows the frame by a fifth.
constexpr double ZoomGrowth = 1.2;

struct Travel
{
    QPointer<const FileListBox> list;
    QString folder;
    QString pattern;
    int count = -1;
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
    // Rounded up with a pixel to spare: 801 by 601 gives 963 by 723.
    return QSize(int(std::ceil(bound.width() * ZoomGrowth)) + 1, int(std::ceil(bound.height() * ZoomGrowth)) + 1);
}

// How many entries fit in half the cache, judged by what the shown one costs.
int windowFor(const QString& shownPath, const QSize& bound)
{
    qsizetype perEntry = PictureService::KeptBytesOf(shownPath);
    // With no kept decode to measure, the cost is guessed from the bound: 1000 by 1000 gives
    // 8,000,000 bytes, so half of a 32 MiB cache holds two entries.
    if (perEntry <= 0)
        perEntry = qsizetype(qMax(1, bound.width())) * qMax(1, bound.height()) * 4 * 2;
    return int(qBound<qsizetype>(1, PictureService::CacheBytes() / 2 / perEntry, qsizetype(MaxAhead)));
}

} // namespace

void ReadAheadAround(const FileListBox& list, const QString& folder, int index, const QSize& bound)
{
    Travel& last = travel();
    const bool sameList = last.list == &list && last.folder == folder && last.pattern == list.Pattern()
                          && last.count == list.ListCount();
    if (!sameList) {
        // A relisted folder has nothing queued worth finishing.
        if (last.list != &list)
            QObject::connect(list.model(), &QAbstractItemModel::modelReset, list.model(),
                             [] { PictureService::CancelReadAhead(); });
        last.direction = 1;
    }
    // Stepping on the same way, the entry behind is one just passed, seldom wanted again.
    bool travelling = false;
    if (sameList && (index == last.index + 1 || index == last.index - 1)) {
        const int direction = index - last.index;
        travelling = direction == last.direction;
        last.direction = direction;
    }
    last.list = &list;
    last.folder = folder;
    last.pattern = list.Pattern();
    last.count = list.ListCount();
    last.index = index;

    // The requests are made when the workers start, after this event's paint. A relisting before
    // then cancels them, so the list still holds the entries they name.
    const int direction = last.direction;
    PictureService::ReadAhead([list = QPointer<const FileListBox>(&list), folder, index, bound, direction, travelling] {
        QList<PictureCache::Request> requests;
        if (!list || index < 0 || index >= list->ListCount())
            return requests;
        const auto entry = [&](int at) { return JoinFolderEntry(folder, list->List(at)); };
        const int ahead = windowFor(entry(index), bound);
        for (int step = 1; step <= ahead; ++step) {
            const int at = index + step * direction;
            if (at < 0 || at >= list->ListCount())
                break;
            requests.append({entry(at), bound});
        }
        const int behind = index - direction;
        if (!travelling && behind >= 0 && behind < list->ListCount())
            requests.append({entry(behind), bound});
        requests.append({entry(index), zoomedIn(bound)});
        return requests;
    });
}

} // namespace rt
