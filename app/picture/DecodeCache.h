#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace rt {

// A decode as the picture service makes it: the picture, and the size of the file's own picture as
// it is shown (its orientation applied), invalid when the file could not be read. A decoder may
// return a picture larger than the bound it was asked for (a JPEG reduced in its DCT by a power of
// two); the cache reduces it to the bound.
struct DecodedPicture
{
    QImage image;
    QSize fullSize;
    // No picture, and none at any other bound: the file itself cannot be decoded (unlike a picture
    // refused for the memory its decode at this bound would take).
    bool undecodable = false;
};

// Decodes kept for reuse, and decodes made ahead on worker threads. A kept decode is found again
// only for the same path while the file keeps its size, modification and change times and inode, so
// a changed file is decoded afresh. A request is served by the decode kept at its size, else by a
// larger kept decode of the same file reduced to it, without decoding again. A failed decode is kept
// too, for its bound, or for every bound when the file itself cannot be decoded. The kept pictures
// never take more than `maxBytes`; the least recently used files go first. Get, Look, Prefetch,
// ReadAhead and Clear are called from one thread (the UI's); workers only hand back what they decoded, so
// nothing waits on that thread and no decode is made twice.
class DecodeCache
{
public:
    using Decoder = std::function<DecodedPicture(const QString& path, const QSize& bound)>;
    // Told on a worker thread whenever a decode made there has ended, and after Clear.
    using Finished = std::function<void()>;
    struct Request
    {
        QString path;
        QSize bound;
    };

    enum class Readiness { Ready, UnderWay, Absent };
    // A file's status as the caller took it: whether stat(2) answered, and what it gave.
    struct FileStatus
    {
        bool answered = false;
        struct stat info {};
    };

    DecodeCache(qsizetype maxBytes, Decoder decoder, int workers = 1, Finished finished = {});
    ~DecodeCache();
    DecodeCache(const DecodeCache&) = delete;
    DecodeCache& operator=(const DecodeCache&) = delete;

    // The kept decode, or one reduced from a larger kept decode; else the prefetch of it, waited for
    // when a worker has started it and taken over when it is still queued; else a decode made here.
    // The file's status is taken here unless the caller gives it.
    DecodedPicture Get(const QString& path, const QSize& bound, const FileStatus* status = nullptr);
    // What Get would serve without waiting or decoding, when it is kept. Else, when a worker has the
    // decode under way or queued, that decode is the one wanted: a queued one is the next to start,
    // on a thread more when every worker is busy, and neither is cancelled nor dropped until another
    // is wanted. Absent when neither: Get would decode on the calling thread.
    // The file's status is taken here unless the caller gives it.
    Readiness Look(const QString& path, const QSize& bound, DecodedPicture* served, const FileStatus* status = nullptr);
    // Queues `requests`, most wanted first, for the workers, in place of every request still queued;
    // what is kept or under way already is not asked for again. Decodes under way run to their end.
    void ReadAhead(const QList<Request>& requests);
    void Prefetch(const QString& path, const QSize& bound) { ReadAhead({{path, bound}}); }
    // Drops every queued request.
    void CancelReadAhead();
    // Returns once no prefetch is queued or running.
    void WaitForPrefetches();
    // Drops every kept decode, after the prefetches under way, if any, have finished.
    void Clear();

    qsizetype KeptBytes() const;
    qsizetype MaxBytes() const { return maxBytes_; }
    // What the kept decodes of a file named `path` cost, whatever its state now; 0 when none is kept.
    qsizetype KeptBytesOf(const QString& path) const;

private:
    struct FileKey
    {
        QString path;
        qint64 fileSize = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;

        bool operator==(const FileKey& other) const;
    };
    friend size_t qHash(const FileKey& key, size_t seed);

    // Every decode kept of one file: as decoded, and reduced to the bounds asked for.
    struct Entry
    {
        QSize fullSize;
        QList<QImage> decoded;
        QList<QImage> reduced;
        // Bounds at which the file could not be decoded, or every bound.
        QList<QSize> failedAt;
        bool undecodable = false;
        qsizetype cost = 0;
        quint64 lastUse = 0;
    };

    enum class JobState { Queued, Running, Done, Dropped };
    struct Job
    {
        FileKey file;
        QSize bound;
        JobState state = JobState::Queued;
        // A read-ahead that no longer fits the window stops, unless a request waits for it.
        std::atomic<bool> cancelled{false};
        bool awaited = false;
    };

    static FileKey keyFor(const QString& path);
    static FileKey keyFrom(const QString& path, const FileStatus& status);
    bool serve(const FileKey& file, const QSize& bound, DecodedPicture* served);
    // The running decode, not cancelled, whose picture covers `bound` of `file`.
    std::shared_ptr<Job> runningFor(const FileKey& file, const QSize& bound) const;
    // `fitted` is the decode at the size asked for, kept too when the decoder gave a larger one.
    void keep(const FileKey& file, const QSize& bound, const DecodedPicture& decoded, const QImage& fitted);
    void addReduction(const FileKey& file, const QImage& reduced);
    // Cancels the running read-aheads that `stillWanted` does not keep and no request waits for.
    template<typename Keep>
    void cancelRunning(Keep stillWanted);
    // Sums an entry's cost again; an entry dearer than the whole budget goes, and so do the least
    // recently used until the rest fits.
    void recost(const FileKey& file);
    void evict();
    void startWorkers();
    void work();
    bool isWanted(const std::shared_ptr<Job>& job) const { return job == wanted_; }
    void dropQueued();

    const Decoder decoder_;
    const Finished onFinished_;
    const qsizetype maxBytes_;
    const int workers_;
    mutable QMutex mutex_;
    QWaitCondition finished_;
    QHash<FileKey, Entry> kept_;
    qsizetype keptBytes_ = 0;
    quint64 uses_ = 0;
    std::deque<std::shared_ptr<Job>> queue_;
    QList<std::shared_ptr<Job>> running_;
    std::shared_ptr<Job> wanted_;
    int activeWorkers_ = 0;
    QThreadPool pool_;
};

} // namespace rt
