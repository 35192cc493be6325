/*
 * Keeps decoded pictures under a byte budget and decodes one ahead on a worker. Get and Prefetch
 * build a key from the path, the bound and the file's stat, then look through the kept decodes and
 * the jobs under mutex_, which also guards each job's state. The decoder itself runs with the
 * mutex released, on either thread; run then stores the result and wakes a waiting Get.
 */
#include "app/runtime/PictureCache.h"

#include "app/runtime/Paths.h"

#include <sys/stat.h>

namespace rt {
namespace {

// What a kept decode costs beyond its pixels, so that failed decodes, which hold none, are bounded too.
constexpr qsizetype EntryOverhead = 256;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool PictureCache::Key::operator==(const Key& other) const
{
    return path == other.path && bound == other.bound && fileSize == other.fileSize
           && modifiedNs == other.modifiedNs && changedNs == other.changedNs && inode == other.inode
           && device == other.device;
}

// Leaves out changedNs and device, which is allowed: equal keys still hash alike, and operator==
// tells the rest apart.
size_t qHash(const PictureCache::Key& key, size_t seed)
{
    return qHashMulti(seed, key.path, key.bound.width(), key.bound.height(), key.fileSize, key.modifiedNs,
                      key.inode);
}

PictureCache::PictureCache(qsizetype maxBytes, Decoder decoder) : decoder_(std::move(decoder)), kept_(maxBytes)
{
    // One worker: it decodes the next picture while the current one is looked at.
    worker_.setMaxThreadCount(1);
}

PictureCache::~PictureCache()
{
    Clear();
}

PictureCache::Key PictureCache::keyFor(const QString& path, const QSize& bound)
{
    Key key;
    key.path = path;
    key.bound = bound;
    struct stat info;
    // Taken before the decode, so a file changed meanwhile gets another key next time. If stat
    // fails, fileSize stays -1.
    if (::stat(PathToBytes(path).constData(), &info) == 0) {
        key.fileSize = info.st_size;
        key.modifiedNs = nanoseconds(info.st_mtim);
        key.changedNs = nanoseconds(info.st_ctim);
        key.inode = info.st_ino;
        key.device = info.st_dev;
    }
    return key;
}

DecodedPicture PictureCache::Get(const QString& path, const QSize& bound)
{
    const Key key = keyFor(path, bound);
    QMutexLocker lock(&mutex_);
    if (const DecodedPicture* kept = kept_.object(key))
        return *kept;
    if (const std::shared_ptr<Job> job = jobs_.value(key)) {
        if (job->state == JobState::Running) {
            // The result is then read from the job, not from kept_, because a picture over the
            // budget is not kept.
            while (job->state == JobState::Running)
                finished_.wait(&mutex_);
            return job->result;
        }
        // Still queued: decoding here is sooner than waiting for the worker to reach it.
        job->state = JobState::Dropped;
        // The task stays in the pool, but run sees Dropped and returns without decoding.
        jobs_.remove(key);
    }
    lock.unlock();
    const DecodedPicture decoded = decoder_(path, bound);
    lock.relock();
    keep(key, decoded);
    return decoded;
}

void PictureCache::Prefetch(const QString& path, const QSize& bound)
{
    const Key key = keyFor(path, bound);
    QMutexLocker lock(&mutex_);
    if (kept_.contains(key) || jobs_.contains(key))
        return;
    dropQueued();
    const auto job = std::make_shared<Job>();
    jobs_.insert(key, job);
    lock.unlock();
    // The task shares the job, which therefore outlives its entry in jobs_ when it is dropped.
    worker_.start([this, key, job] { run(key, job); });
}

void PictureCache::run(const Key& key, const std::shared_ptr<Job>& job)
{
    {
        QMutexLocker lock(&mutex_);
        if (job->state != JobState::Queued)
            return;
        job->state = JobState::Running;
    }
    const DecodedPicture decoded = decoder_(key.path, key.bound);
    QMutexLocker lock(&mutex_);
    job->result = decoded;
    job->state = JobState::Done;
    if (jobs_.value(key) == job)
        jobs_.remove(key);
    keep(key, decoded);
    finished_.wakeAll();
}

// The caller holds mutex_. A 100x100 picture of 32 bits a pixel costs 40000 + 256 bytes.
void PictureCache::keep(const Key& key, const DecodedPicture& decoded)
{
    // A decode dearer than the whole budget is not kept; QCache deletes it at once.
    kept_.insert(key, new DecodedPicture(decoded), decoded.image.sizeInBytes() + EntryOverhead);
}

// The caller holds mutex_. Running jobs stay listed, so that a later Get can wait for them.
void PictureCache::dropQueued()
{
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it.value()->state == JobState::Queued) {
            it.value()->state = JobState::Dropped;
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

void PictureCache::WaitForPrefetches()
{
    worker_.waitForDone();
}

void PictureCache::Clear()
{
    {
        QMutexLocker lock(&mutex_);
        dropQueued();
    }
    // Waited for without the mutex, which run needs to finish; kept_ is cleared afterwards because
    // that run still adds to it.
    worker_.waitForDone();
    QMutexLocker lock(&mutex_);
    kept_.clear();
}

qsizetype PictureCache::KeptBytes() const
{
    QMutexLocker lock(&mutex_);
    return kept_.totalCost();
}

} // namespace rt
