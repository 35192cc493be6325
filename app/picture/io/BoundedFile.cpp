#include "app/picture/io/BoundedFile.h"

#include "app/picture/io/FileNames.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rt {
namespace {

constexpr int kDefaultBoundMs = 5000;
// Decoders ask for a few KiB at a time; a thread hand-off per block keeps their cost small.
constexpr qint64 kBlockBytes = 256 * 1024;

std::atomic<int> boundOverrideMs{0};
std::atomic<bool> abandoned{false};

std::mutex& readerMutex()
{
    static std::mutex mutex;
    return mutex;
}

PictureFileReader& readerOverride()
{
    static PictureFileReader reader;
    return reader;
}

PictureFileReader currentReader()
{
    std::lock_guard<std::mutex> lock(readerMutex());
    if (readerOverride())
        return readerOverride();
    return [](int fd, void* buffer, size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); };
}

PictureFileStatus& statusOverride()
{
    static PictureFileStatus status;
    return status;
}

PictureFileStatus currentStatus()
{
    std::lock_guard<std::mutex> lock(readerMutex());
    if (statusOverride())
        return statusOverride();
    return [](const char* path, struct stat* info) { return ::stat(path, info); };
}

// Every bounded call waits on this one condition, so an abandon wakes them all.
std::mutex waitMutex;
std::condition_variable waitCondition;

// A descriptor closed when the last of the device and a call left behind lets it go.
struct Descriptor
{
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// A call handed to a call thread; `done` is set once its work has run.
struct Call
{
    std::function<void()> work;
    std::atomic<bool> done{false};
};

// A thread that runs calls one after another, and the calls it has still to run (under
// waitMutex). One that the file system keeps is retired: it finishes what it was given and ends,
// and the next call starts another.
struct CallThread
{
    std::deque<std::shared_ptr<Call>> calls;
    std::atomic<int> queued{0};
    std::condition_variable wake;
    bool retired = false;
    // How long it stays awake for the next call after each, and for the first one.
    std::chrono::steady_clock::duration awake{};
    std::chrono::steady_clock::duration firstAwake{};
};

// Status calls come in bursts, a few for each step through a folder: their thread stays awake a
// moment after each, and a caller watches for its answer a moment before it sleeps, so that
// neither waits for the scheduler to wake it. Reads need no such thing, as each is asked for
// ahead of the decoder.
constexpr auto kStatusThreadAwake = std::chrono::milliseconds(2);
constexpr auto kCallerWatches = std::chrono::microseconds(200);

template<typename Ready>
bool watchFor(Ready ready, std::chrono::steady_clock::duration longest)
{
    const auto until = std::chrono::steady_clock::now() + longest;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void runCalls(const std::shared_ptr<CallThread> thread)
{
    watchFor([&] { return thread->queued.load() > 0; }, thread->firstAwake);
    std::unique_lock<std::mutex> lock(waitMutex);
    for (;;) {
        if (thread->calls.empty() && !thread->retired) {
            lock.unlock();
            watchFor([&] { return thread->queued.load() > 0; }, thread->awake);
            lock.lock();
        }
        thread->wake.wait(lock, [&] { return !thread->calls.empty() || thread->retired; });
        if (thread->calls.empty())
            return;
        const std::shared_ptr<Call> call = thread->calls.front();
        thread->calls.pop_front();
        --thread->queued;
        lock.unlock();
        call->work();
        call->done.store(true);
        lock.lock();
        waitCondition.notify_all();
    }
}

void retire(std::shared_ptr<CallThread>& thread)
{
    if (!thread)
        return;
    thread->retired = true;
    thread->wake.notify_one();
    thread.reset();
}

// Starts `thread` unless it runs (under waitMutex).
bool start(std::shared_ptr<CallThread>& thread, std::chrono::steady_clock::duration awake,
           std::chrono::steady_clock::duration firstAwake = {})
{
    if (thread)
        return true;
    auto started = std::make_shared<CallThread>();
    started->awake = awake;
    started->firstAwake = firstAwake;
    try {
        std::thread(runCalls, started).detach();
    } catch (const std::system_error&) {
        return false;
    }
    thread = started;
    return true;
}

// A call handed to a call thread, and the thread it was handed to.
struct Posted
{
    std::shared_ptr<CallThread> thread;
    std::shared_ptr<Call> call;
};

// Hands `work` to `thread`, started when there is none, without waiting for it; no call when no
// thread can be had, as when many calls are left behind on a hung mount. The work writes only into
// state that it shares with its caller, so a call left behind cannot reach the caller's memory.
// Under waitMutex.
Posted post(std::shared_ptr<CallThread>& thread, std::chrono::steady_clock::duration awake, std::function<void()> work)
{
    if (!start(thread, awake))
        return {};
    Posted posted {thread, std::make_shared<Call>()};
    posted.call->work = std::move(work);
    thread->calls.push_back(posted.call);
    ++thread->queued;
    thread->wake.notify_one();
    return posted;
}

// Waits at most the bound for a posted call; one left behind retires its thread, if `thread` still
// holds it. Called under `lock`, which it leaves unlocked.
bool await(std::unique_lock<std::mutex>& lock, std::shared_ptr<CallThread>& thread, const Posted& posted)
{
    if (!posted.call) {
        lock.unlock();
        return false;
    }
    lock.unlock();
    const std::shared_ptr<Call>& call = posted.call;
    if (watchFor([&] { return call->done.load(); }, kCallerWatches))
        return true;
    const int bound = boundOverrideMs.load() > 0 ? boundOverrideMs.load() : kDefaultBoundMs;
    lock.lock();
    const bool answered = waitCondition.wait_for(lock, std::chrono::milliseconds(bound),
                                                 [&] { return call->done.load() || abandoned.load(); })
                          && call->done.load();
    if (!answered && thread == posted.thread)
        retire(thread);
    lock.unlock();
    return answered;
}

// The call thread of the thread that calls: each decoding thread has its own, so that a file that
// keeps one decode waiting holds up no other. It ends with its thread.
struct OwnCallThread
{
    std::shared_ptr<CallThread> thread;
    ~OwnCallThread()
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        retire(thread);
    }
};

thread_local OwnCallThread ownCallThread;

// Status calls from every thread go to one call thread, since they are few.
std::shared_ptr<CallThread> statusThread;

// Runs `work` on the calling thread's call thread and waits for it at most the bound.
template<typename Result>
bool RunBounded(std::function<Result()> work, Result& result)
{
    const auto shared = std::make_shared<Result>();
    std::unique_lock<std::mutex> lock(waitMutex);
    const Posted posted = post(ownCallThread.thread, {}, [shared, work = std::move(work)] { *shared = work(); });
    if (!await(lock, ownCallThread.thread, posted))
        return false;
    result = std::move(*shared);
    return true;
}

struct ReadResult
{
    std::vector<char> data;
    bool failed = false;
    // The errno of a failed read.
    int error = 0;
};

// The block at `start`, as much of it as the file holds within its first `size` bytes.
ReadResult readBlock(const Descriptor& descriptor, const PictureFileReader& reader, qint64 start, qint64 size)
{
    ReadResult read;
    read.data.resize(size_t(qBound<qint64>(0, size - start, kBlockBytes)));
    size_t filled = 0;
    while (filled < read.data.size()) {
        const ssize_t count
            = reader(descriptor.fd, read.data.data() + filled, read.data.size() - filled, off_t(start + qint64(filled)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            read.failed = true;
            read.error = errno;
        }
        if (count <= 0)
            break;
        filled += size_t(count);
    }
    read.data.resize(filled);
    return read;
}

struct OpenResult
{
    std::shared_ptr<Descriptor> descriptor;
    // The errno of a failed open.
    int error = 0;
    qint64 size = -1;
    ReadResult firstBlock;
};

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Why an open gave no file, as the log tells it.
QString openFailure(bool answered, const OpenResult& opened)
{
    if (!answered)
        return QStringLiteral("the file does not answer");
    if (!opened.descriptor) {
        if (opened.error == ENOENT || opened.error == ENOTDIR)
            return QStringLiteral("there is no such file");
        return QStringLiteral("it cannot be opened: ") + errorText(opened.error);
    }
    if (opened.size < 0)
        return QStringLiteral("not a regular file");
    if (opened.firstBlock.failed)
        return QStringLiteral("it cannot be read: ") + errorText(opened.firstBlock.error);
    return QStringLiteral("it was cut short as it was opened");
}

// A regular file read in blocks, each read bounded; random access, as decoders expect of a file.
class PictureFile : public QIODevice
{
public:
    // The first block comes with the file, read before any reader sees the device: Qt tells the
    // format under a lock that every reader in the process takes, so a read that stalled there
    // would hold them all.
    PictureFile(std::shared_ptr<Descriptor> descriptor, qint64 size, std::vector<char> firstBlock)
        : descriptor_(std::move(descriptor)), size_(size), block_(std::move(firstBlock)), blockStart_(0)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (qint64(block_.size()) < size_) {
            std::lock_guard<std::mutex> lock(waitMutex);
            readAhead(kBlockBytes);
        }
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

    bool seek(qint64 position) override
    {
        if (position < 0 || !QIODevice::seek(position))
            return false;
        offset_ = position;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 copied = 0;
        while (copied < maxSize && offset_ < size_) {
            const qint64 inBlock = offset_ - blockStart_;
            if (blockStart_ < 0 || inBlock < 0 || inBlock >= qint64(block_.size())) {
                if (!refill(offset_ - offset_ % kBlockBytes))
                    return copied > 0 ? copied : (failed_ ? -1 : 0);
                continue;
            }
            const qint64 count = qMin(maxSize - copied, qint64(block_.size()) - inBlock);
            std::copy_n(block_.data() + inBlock, count, data + copied);
            copied += count;
            offset_ += count;
        }
        return copied;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // False at the end of the file as it is now, or when the read failed or ran out of time.
    bool refill(qint64 start)
    {
        if (failed_)
            return false;
        std::unique_lock<std::mutex> lock(waitMutex);
        const bool askedAhead = ahead_.start == start;
        const std::shared_ptr<ReadResult> read = askedAhead ? ahead_.result : std::make_shared<ReadResult>();
        const Posted posted = askedAhead ? ahead_.posted : postRead(start, read);
        ahead_ = Ahead();
        const bool answered = await(lock, ownCallThread.thread, posted);
        if (!answered || read->failed) {
            failed_ = true;
            setErrorString(answered ? QStringLiteral("Cannot read the file") : QStringLiteral("The file does not answer"));
            return false;
        }
        block_ = std::move(read->data);
        blockStart_ = start;
        if (!block_.empty() && start + kBlockBytes < size_) {
            lock.lock();
            readAhead(start + kBlockBytes);
        }
        return !block_.empty();
    }

    // Decoders read on: the next block is read while this one is decoded. Under waitMutex.
    void readAhead(qint64 start)
    {
        ahead_.start = start;
        ahead_.result = std::make_shared<ReadResult>();
        ahead_.posted = postRead(start, ahead_.result);
    }

    // Under waitMutex.
    Posted postRead(qint64 start, const std::shared_ptr<ReadResult>& result)
    {
        const std::shared_ptr<Descriptor> descriptor = descriptor_;
        const PictureFileReader reader = currentReader();
        return post(ownCallThread.thread, {}, [descriptor, reader, start, size = size_, result] {
            *result = readBlock(*descriptor, reader, start, size);
        });
    }

    // A block asked for before it is needed.
    struct Ahead
    {
        qint64 start = -1;
        std::shared_ptr<ReadResult> result;
        Posted posted;
    };

    const std::shared_ptr<Descriptor> descriptor_;
    const qint64 size_;
    qint64 offset_ = 0;
    std::vector<char> block_;
    qint64 blockStart_ = -1;
    Ahead ahead_;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<QIODevice> OpenPictureFile(const QString& path, QString* whyNot)
{
    if (abandoned.load()) {
        if (whyNot)
            *whyNot = QStringLiteral("reads are given up");
        return nullptr;
    }
    const QByteArray encoded = PathToBytes(path);
    const PictureFileReader reader = currentReader();
    OpenResult opened;
    const bool answered = RunBounded<OpenResult>(
        [encoded, reader] {
            OpenResult result;
            const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                result.error = errno;
                return result;
            }
            result.descriptor = std::make_shared<Descriptor>(fd);
            // What was opened is what counts: the name may have been swapped since it was listed.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                result.size = info.st_size;
                result.firstBlock = readBlock(*result.descriptor, reader, 0, result.size);
            }
            return result;
        },
        opened);
    if (!answered || !opened.descriptor || opened.size < 0 || opened.firstBlock.failed
        || (opened.size > 0 && opened.firstBlock.data.empty())) {
        if (whyNot)
            *whyNot = openFailure(answered, opened);
        return nullptr;
    }
    return std::make_unique<PictureFile>(opened.descriptor, opened.size, std::move(opened.firstBlock.data));
}

class PictureFileStatusCall
{
public:
    struct Answer
    {
        int result = -1;
        struct stat info {};
    };
    Posted posted;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
};

std::shared_ptr<PictureFileStatusCall> AskPictureFileStatus(const QString& path)
{
    auto call = std::make_shared<PictureFileStatusCall>();
    if (abandoned.load())
        return call;
    const PictureFileStatus status = currentStatus();
    std::lock_guard<std::mutex> lock(waitMutex);
    call->posted = post(statusThread, kStatusThreadAwake, [answer = call->answer, status, encoded = PathToBytes(path)] {
        answer->result = status(encoded.constData(), &answer->info);
    });
    return call;
}

bool AwaitPictureFileStatus(const std::shared_ptr<PictureFileStatusCall>& call, struct stat* info)
{
    if (abandoned.load())
        return false;
    std::unique_lock<std::mutex> lock(waitMutex);
    // A file on a hung mount does not answer; it then counts as not there.
    if (!await(lock, statusThread, call->posted))
        return false;
    *info = call->answer->info;
    return call->answer->result == 0;
}

bool StatPictureFile(const QString& path, struct stat* info)
{
    return AwaitPictureFileStatus(AskPictureFileStatus(path), info);
}

void StartPictureFileCalls()
{
    std::lock_guard<std::mutex> lock(waitMutex);
    start(statusThread, kStatusThreadAwake);
    // The first picture is read a moment after the start: the thread waits for it awake.
    start(ownCallThread.thread, {}, std::chrono::milliseconds(20));
}

void AbandonPictureReads()
{
    std::lock_guard<std::mutex> lock(waitMutex);
    abandoned = true;
    waitCondition.notify_all();
}

void SetPictureReadBoundForTesting(int milliseconds)
{
    boundOverrideMs = milliseconds;
}

void SetPictureFileReaderForTesting(PictureFileReader reader)
{
    std::lock_guard<std::mutex> lock(readerMutex());
    readerOverride() = std::move(reader);
}

void SetPictureFileStatusForTesting(PictureFileStatus status)
{
    std::lock_guard<std::mutex> lock(readerMutex());
    statusOverride() = std::move(status);
}

} // namespace rt
