#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <functional>
#include <memory>

namespace rt {

// A decode as the picture service makes it: the picture, and the size of the file's own picture as
// it is shown (its orientation applied), invalid when the file could not be read.
struct DecodedPicture
{
    QImage image;
    QSize fullSize;
};

// Decodes kept for reuse, and decodes made ahead on a worker thread. A kept decode is found again
// only for the same path and bound while the file keeps its size, modification and change times and
// inode, so a changed file is decoded afresh. The kept pictures never take more than `maxBytes`; the
// least recently used go first. Get, Prefetch and Clear are called from one thread (the UI's); the
// worker only hands back what it decoded, so nothing waits on that thread and no decode is made twice.
class PictureCache
{
public:
    using Decoder = std::function<DecodedPicture(const QString& path, const QSize& bound)>;

    PictureCache(qsizetype maxBytes, Decoder decoder);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The kept decode; else the prefetch of it, waited for when the worker has started it and taken
    // over when it is still queued; else a decode made here.
    DecodedPicture Get(const QString& path, const QSize& bound);
    // Queues a decode for the worker unless one is kept or under way. Only the newest prefetch waits
    // in the queue: one still queued is dropped for it.
    void Prefetch(const QString& path, const QSize& bound);
    // Returns once no prefetch is queued or running.
    void WaitForPrefetches();
    // Drops every kept decode, after the prefetch under way, if any, has finished.
    void Clear();

    qsizetype KeptBytes() const;

private:
    struct Key
    {
        QString path;
        QSize bound;
        qint64 fileSize = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;

        bool operator==(const Key& other) const;
    };
    friend size_t qHash(const Key& key, size_t seed);

    enum class JobState { Queued, Running, Done, Dropped };
    struct Job
    {
        JobState state = JobState::Queued;
        DecodedPicture result;
    };

    static Key keyFor(const QString& path, const QSize& bound);
    void run(const Key& key, const std::shared_ptr<Job>& job);
    void keep(const Key& key, const DecodedPicture& decoded);
    void dropQueued();

    const Decoder decoder_;
    mutable QMutex mutex_;
    QWaitCondition finished_;
    QCache<Key, DecodedPicture> kept_;
    QHash<Key, std::shared_ptr<Job>> jobs_;
    QThreadPool worker_;
};

} // namespace rt
