#include "app/picture/DecodeCache.h"

#include "app/picture/decode/DecodeCancel.h"
#include "app/picture/io/BoundedFile.h"
#include "app/picture/io/FileNames.h"

#include <algorithm>
#include <sys/stat.h>

namespace rt {
namespace {

// What a kept decode costs beyond its pixels, so that failed decodes, which hold none, are bounded too.
constexpr qsizetype EntryOverhead = 256;
// Reductions kept of one file besides its decodes: the view's and the preview's, and one zoom.
constexpr int MaxReductionsPerFile = 3;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

QSize targetFor(const QSize& fullSize, const QSize& bound)
{
    return bound.isValid() ? fullSize.boundedTo(bound) : fullSize;
}

bool covers(const QSize& outer, const QSize& inner)
{
    return outer.width() >= inner.width() && outer.height() >= inner.height();
}

bool covers(const QImage& image, const QSize& target)
{
    return !image.isNull() && covers(image.size(), target);
}

// The picture at exactly `target`, in a format the screen draws without converting: painting it is a
// plain copy.
QImage fit(const QImage& image, const QSize& target)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32;
    QImage fitted = image.size() == target
                        ? image
                        : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fitted.format() != format)
        fitted.convertTo(format);
    return fitted;
}

qsizetype costOf(const QList<QImage>& images)
{
    qsizetype cost = 0;
    for (const QImage& image : images)
        cost += image.sizeInBytes();
    return cost;
}

} // namespace

bool DecodeCache::FileKey::operator==(const FileKey& other) const
{
    return path == other.path && fileSize == other.fileSize && modifiedNs == other.modifiedNs
           && changedNs == other.changedNs && inode == other.inode && device == other.device;
}

size_t qHash(const DecodeCache::FileKey& key, size_t seed)
{
    return qHashMulti(seed, key.path, key.fileSize, key.modifiedNs, key.inode);
}

DecodeCache::DecodeCache(qsizetype maxBytes, Decoder decoder, int workers, Finished finished)
    : decoder_(std::move(decoder)), onFinished_(std::move(finished)), maxBytes_(maxBytes), workers_(qMax(1, workers))
{
    // One thread more than the workers, for the decode that is wanted now.
    pool_.setMaxThreadCount(workers_ + 1);
    pool_.setObjectName(QStringLiteral("tavrel-decode"));
}

DecodeCache::~DecodeCache()
{
    Clear();
}

DecodeCache::FileKey DecodeCache::keyFor(const QString& path)
{
    FileStatus status;
    // A file on a hung mount does not answer; it is then keyed as a file that is not there.
    status.answered = StatPictureFile(path, &status.info);
    return keyFrom(path, status);
}

DecodeCache::FileKey DecodeCache::keyFrom(const QString& path, const FileStatus& status)
{
    FileKey key;
    key.path = path;
    if (status.answered) {
        key.fileSize = status.info.st_size;
        key.modifiedNs = nanoseconds(status.info.st_mtim);
        key.changedNs = nanoseconds(status.info.st_ctim);
        key.inode = status.info.st_ino;
        key.device = status.info.st_dev;
    }
    return key;
}

bool DecodeCache::serve(const FileKey& file, const QSize& bound, DecodedPicture* served)
{
    const auto found = kept_.find(file);
    if (found == kept_.end())
        return false;
    Entry& entry = found.value();
    if (entry.undecodable || entry.failedAt.contains(bound)) {
        entry.lastUse = ++uses_;
        *served = DecodedPicture();
        return true;
    }
    if (!entry.fullSize.isValid())
        return false;
    const QSize target = targetFor(entry.fullSize, bound);
    for (const QList<QImage>* images : {&entry.reduced, &entry.decoded}) {
        for (const QImage& image : *images) {
            if (image.size() == target) {
                entry.lastUse = ++uses_;
                *served = {image, entry.fullSize};
                return true;
            }
        }
    }
    // The smallest decode that covers the target is reduced to it.
    const QImage* source = nullptr;
    for (const QImage& image : entry.decoded) {
        if (covers(image, target) && (!source || image.width() < source->width()))
            source = &image;
    }
    if (!source)
        return false;
    const QImage reduced = fit(*source, target);
    *served = {reduced, entry.fullSize};
    addReduction(file, reduced);
    return true;
}

void DecodeCache::addReduction(const FileKey& file, const QImage& reduced)
{
    const auto found = kept_.find(file);
    if (found == kept_.end())
        return;
    Entry& entry = found.value();
    entry.reduced.append(reduced);
    if (entry.reduced.size() > MaxReductionsPerFile)
        entry.reduced.removeFirst();
    entry.lastUse = ++uses_;
    recost(file);
}

void DecodeCache::recost(const FileKey& file)
{
    const auto found = kept_.find(file);
    Entry& entry = found.value();
    keptBytes_ -= entry.cost;
    entry.cost = costOf(entry.decoded) + costOf(entry.reduced) + EntryOverhead;
    keptBytes_ += entry.cost;
    // A decode dearer than the whole budget is not kept.
    if (entry.cost > maxBytes_) {
        keptBytes_ -= entry.cost;
        kept_.erase(found);
        return;
    }
    evict();
}

void DecodeCache::keep(const FileKey& file, const QSize& bound, const DecodedPicture& decoded, const QImage& fitted)
{
    Entry& entry = kept_[file];
    if (decoded.undecodable) {
        entry.undecodable = true;
    } else if (decoded.image.isNull()) {
        entry.failedAt.append(bound);
    } else {
        entry.fullSize = decoded.fullSize;
        entry.failedAt.clear();
        entry.undecodable = false;
        // A decode far larger than asked for (a reader that could not reduce) is kept only reduced.
        const QImage kept = decoded.image.sizeInBytes() > maxBytes_ / 4 ? fitted : decoded.image;
        // A decode that covers an older one makes it needless.
        entry.decoded.erase(std::remove_if(entry.decoded.begin(), entry.decoded.end(),
                                           [&kept](const QImage& older) { return covers(kept, older.size()); }),
                            entry.decoded.end());
        entry.decoded.append(kept);
        if (fitted.size() != kept.size())
            entry.reduced.append(fitted);
        if (entry.reduced.size() > MaxReductionsPerFile)
            entry.reduced.removeFirst();
    }
    entry.lastUse = ++uses_;
    recost(file);
}

void DecodeCache::evict()
{
    while (keptBytes_ > maxBytes_ && !kept_.isEmpty()) {
        auto oldest = kept_.begin();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        keptBytes_ -= oldest->cost;
        kept_.erase(oldest);
    }
}

std::shared_ptr<DecodeCache::Job> DecodeCache::runningFor(const FileKey& file, const QSize& bound) const
{
    for (const std::shared_ptr<Job>& job : running_) {
        if (job->file == file && !job->cancelled && (!job->bound.isValid() || (bound.isValid() && covers(job->bound, bound))))
            return job;
    }
    return nullptr;
}

DecodedPicture DecodeCache::Get(const QString& path, const QSize& bound, const FileStatus* status)
{
    const FileKey file = status ? keyFrom(path, *status) : keyFor(path);
    QMutexLocker lock(&mutex_);
    DecodedPicture served;
    for (;;) {
        if (serve(file, bound, &served))
            return served;
        const std::shared_ptr<Job> job = runningFor(file, bound);
        if (!job)
            break;
        job->awaited = true;
        while (job->state == JobState::Running)
            finished_.wait(&mutex_);
    }
    // Still queued: decoding here is sooner than waiting for a worker to reach it.
    for (const std::shared_ptr<Job>& job : queue_) {
        if (job->file == file && job->bound == bound)
            job->state = JobState::Dropped;
    }
    lock.unlock();
    const DecodedPicture decoded = decoder_(path, bound);
    const QImage fitted = decoded.image.isNull() ? QImage() : fit(decoded.image, targetFor(decoded.fullSize, bound));
    lock.relock();
    keep(file, bound, decoded, fitted);
    return {fitted, decoded.image.isNull() ? QSize() : decoded.fullSize};
}

DecodeCache::Readiness DecodeCache::Look(const QString& path, const QSize& bound, DecodedPicture* served,
                                           const FileStatus* status)
{
    const FileKey file = status ? keyFrom(path, *status) : keyFor(path);
    QMutexLocker lock(&mutex_);
    wanted_.reset();
    if (serve(file, bound, served))
        return Readiness::Ready;
    if (const std::shared_ptr<Job> job = runningFor(file, bound)) {
        wanted_ = job;
        return Readiness::UnderWay;
    }
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Job>& job) {
        return job->state == JobState::Queued && job->file == file && job->bound == bound;
    });
    if (queued == queue_.end())
        return Readiness::Absent;
    wanted_ = *queued;
    queue_.erase(queued);
    queue_.push_front(wanted_);
    startWorkers();
    return Readiness::UnderWay;
}

void DecodeCache::ReadAhead(const QList<Request>& requests)
{
    QList<FileKey> files;
    for (const Request& request : requests)
        files.append(keyFor(request.path));
    QMutexLocker lock(&mutex_);
    dropQueued();
    cancelRunning([&](const Job& job) {
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (job.file == files.at(i) && job.bound == requests.at(i).bound)
                return true;
        }
        return false;
    });
    // What the window asks for again is kept over what it no longer wants, the nearest the longest.
    for (qsizetype i = requests.size() - 1; i >= 0; --i) {
        const auto kept = kept_.find(files.at(i));
        if (kept != kept_.end())
            kept->lastUse = ++uses_;
    }
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QSize& bound = requests.at(i).bound;
        const auto kept = kept_.constFind(files.at(i));
        if (kept != kept_.cend()) {
            const QSize target = targetFor(kept->fullSize, bound);
            const bool served = kept->undecodable || kept->failedAt.contains(bound)
                                || std::any_of(kept->decoded.begin(), kept->decoded.end(),
                                               [&target](const QImage& image) { return covers(image, target); });
            if (served)
                continue;
        }
        const auto sameJob = [&](const std::shared_ptr<Job>& job) { return job->file == files.at(i) && job->bound == bound; };
        const bool underWay = std::any_of(running_.begin(), running_.end(), sameJob)
                              || std::any_of(queue_.begin(), queue_.end(), sameJob);
        if (underWay)
            continue;
        auto job = std::make_shared<Job>();
        job->file = files.at(i);
        job->bound = bound;
        queue_.push_back(job);
    }
    startWorkers();
}

void DecodeCache::startWorkers()
{
    // A wanted decode that finds every worker busy has a thread more.
    const int allowed = workers_ + (wanted_ && wanted_->state == JobState::Queued ? 1 : 0);
    while (activeWorkers_ < allowed && qsizetype(activeWorkers_) < qsizetype(queue_.size())) {
        ++activeWorkers_;
        pool_.start([this] { work(); });
    }
}

void DecodeCache::work()
{
    QMutexLocker lock(&mutex_);
    while (!queue_.empty()) {
        // The thread more that a wanted decode had goes once it is done; while a wanted decode runs,
        // the decodes ahead leave it a core of its own.
        const bool wantedRuns = wanted_ && wanted_->state == JobState::Running;
        if (!isWanted(queue_.front()) && (activeWorkers_ > workers_ || (wantedRuns && running_.size() >= workers_)))
            break;
        const std::shared_ptr<Job> job = queue_.front();
        queue_.pop_front();
        if (job->state != JobState::Queued)
            continue;
        job->state = JobState::Running;
        running_.append(job);
        lock.unlock();
        DecodedPicture decoded;
        {
            const DecodeCancelScope cancel(&job->cancelled);
            decoded = decoder_(job->file.path, job->bound);
        }
        // Reduced here, so that the UI thread finds the picture at its size.
        const QImage fitted = decoded.image.isNull() ? QImage() : fit(decoded.image, targetFor(decoded.fullSize, job->bound));
        lock.relock();
        // A decode stopped part-way says nothing of the file.
        if (!decoded.image.isNull() || !job->cancelled)
            keep(job->file, job->bound, decoded, fitted);
        job->state = JobState::Done;
        running_.removeOne(job);
        if (isWanted(job)) {
            wanted_.reset();
            startWorkers();
        }
        finished_.wakeAll();
        if (onFinished_) {
            lock.unlock();
            onFinished_();
            lock.relock();
        }
    }
    --activeWorkers_;
}

template<typename Keep>
void DecodeCache::cancelRunning(Keep stillWanted)
{
    for (const std::shared_ptr<Job>& job : running_) {
        if (!job->awaited && !isWanted(job) && !stillWanted(*job))
            job->cancelled = true;
    }
}

void DecodeCache::dropQueued()
{
    // The wanted decode, first in the queue when it is there, stays.
    const bool keepFirst = !queue_.empty() && isWanted(queue_.front());
    for (auto job = queue_.begin() + (keepFirst ? 1 : 0); job != queue_.end(); ++job)
        (*job)->state = JobState::Dropped;
    queue_.erase(queue_.begin() + (keepFirst ? 1 : 0), queue_.end());
}

void DecodeCache::CancelReadAhead()
{
    QMutexLocker lock(&mutex_);
    dropQueued();
    cancelRunning([](const Job&) { return false; });
}

void DecodeCache::WaitForPrefetches()
{
    pool_.waitForDone();
}

void DecodeCache::Clear()
{
    {
        QMutexLocker lock(&mutex_);
        wanted_.reset();
        dropQueued();
        cancelRunning([](const Job&) { return false; });
    }
    pool_.waitForDone();
    {
        QMutexLocker lock(&mutex_);
        kept_.clear();
        keptBytes_ = 0;
    }
    // Whoever waited for a decode finds it gone, and asks again.
    if (onFinished_)
        onFinished_();
}

qsizetype DecodeCache::KeptBytes() const
{
    QMutexLocker lock(&mutex_);
    return keptBytes_;
}

qsizetype DecodeCache::KeptBytesOf(const QString& path) const
{
    // Looked up by name alone: the figure only sizes the read-ahead, and asking for the file's state
    // would cost each step another call to the file system.
    QMutexLocker lock(&mutex_);
    for (auto kept = kept_.cbegin(); kept != kept_.cend(); ++kept) {
        if (kept.key().path == path)
            return kept->cost;
    }
    return 0;
}

} // namespace rt
