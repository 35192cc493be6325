#include "app/runtime/PictureFile.h"

#include "app/runtime/Paths.h"
#include "app/runtime/TestHooks.h"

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
};

// Calls come in bursts (a few status calls a step, a read every few milliseconds of a decode): a
// call thread stays awake a moment after each, and the caller watches for its answer a moment
// before it sleeps, so that neither waits for the scheduler to wake it.
constexpr auto kCallThreadAwake = std::chrono::milliseconds(2);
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
    std::unique_lock<std::mutex> lock(waitMutex);
    for (;;) {
        if (thread->calls.empty() && !thread->retired) {
            lock.unlock();
            watchFor([&] { return thread->queued.load() > 0; }, kCallThreadAwake);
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
bool start(std::shared_ptr<CallThread>& thread)
{
    if (thread)
        return true;
    auto started = std::make_shared<CallThread>();
    try {
        std::thread(runCalls, started).detach();
    } catch (const std::system_error&) {
        return false;
    }
    thread = started;
    return true;
}

// Runs `work` on `thread`, started when there is none, and waits for it at most the bound; a call
// left behind retires the thread. The work writes only into state that it shares with this call,
// so a call left behind cannot reach its caller's memory. Must be called under `lock`, which it
// leaves unlocked.
bool callBounded(std::unique_lock<std::mutex>& lock, std::shared_ptr<CallThread>& thread, std::function<void()> work)
{
    // No thread to be had, as when many calls are left behind on a hung mount: a failed call.
    if (!start(thread)) {
        lock.unlock();
        return false;
    }
    const std::shared_ptr<CallThread> used = thread;
    const auto call = std::make_shared<Call>();
    call->work = std::move(work);
    used->calls.push_back(call);
    ++used->queued;
    used->wake.notify_one();
    lock.unlock();
    if (watchFor([&] { return call->done.load(); }, kCallerWatches))
        return true;
    const int bound = boundOverrideMs.load() > 0 ? boundOverrideMs.load() : kDefaultBoundMs;
    lock.lock();
    const bool answered = waitCondition.wait_for(lock, std::chrono::milliseconds(bound),
                                                 [&] { return call->done.load() || abandoned.load(); })
                          && call->done.load();
    if (!answered && thread == used)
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

template<typename Result>
bool RunBounded(std::function<Result()> work, Result& result)
{
    const auto shared = std::make_shared<Result>();
    std::unique_lock<std::mutex> lock(waitMutex);
    if (!callBounded(lock, ownCallThread.thread, [shared, work = std::move(work)] { *shared = work(); }))
        return false;
    result = std::move(*shared);
    return true;
}

struct ReadResult
{
    std::vector<char> data;
    bool failed = false;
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
        if (count < 0)
            read.failed = true;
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
    qint64 size = -1;
    ReadResult firstBlock;
};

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
        const std::shared_ptr<Descriptor> descriptor = descriptor_;
        PictureFileReader reader = currentReader();
        ReadResult result;
        const bool answered = RunBounded<ReadResult>(
            [descriptor, reader, start, size = size_] { return readBlock(*descriptor, reader, start, size); }, result);
        if (!answered || result.failed) {
            failed_ = true;
            setErrorString(answered ? QStringLiteral("Cannot read the file") : QStringLiteral("The file does not answer"));
            return false;
        }
        block_ = std::move(result.data);
        blockStart_ = start;
        return !block_.empty();
    }

    const std::shared_ptr<Descriptor> descriptor_;
    const qint64 size_;
    qint64 offset_ = 0;
    std::vector<char> block_;
    qint64 blockStart_ = -1;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<QIODevice> OpenPictureFile(const QString& path)
{
    if (abandoned.load())
        return nullptr;
    const QByteArray encoded = PathToBytes(path);
    const PictureFileReader reader = currentReader();
    OpenResult opened;
    const bool answered = RunBounded<OpenResult>(
        [encoded, reader] {
            OpenResult result;
            const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return result;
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
        || (opened.size > 0 && opened.firstBlock.data.empty()))
        return nullptr;
    return std::make_unique<PictureFile>(opened.descriptor, opened.size, std::move(opened.firstBlock.data));
}

bool StatPictureFile(const QString& path, struct stat* info)
{
    if (abandoned.load())
        return false;
    struct Answer
    {
        int result = -1;
        struct stat info {};
    };
    const auto answer = std::make_shared<Answer>();
    const PictureFileStatus status = currentStatus();
    std::unique_lock<std::mutex> lock(waitMutex);
    // A file on a hung mount does not answer; it then counts as not there.
    if (!callBounded(lock, statusThread, [answer, status, encoded = PathToBytes(path)] {
            answer->result = status(encoded.constData(), &answer->info);
        }))
        return false;
    *info = answer->info;
    return answer->result == 0;
}

void StartPictureFileCalls()
{
    std::lock_guard<std::mutex> lock(waitMutex);
    start(statusThread);
    start(ownCallThread.thread);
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
