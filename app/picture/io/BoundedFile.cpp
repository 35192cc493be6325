#include "app/picture/io/BoundedFile.h"

#include "app/picture/io/FileNames.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rt {
namespace {

constexpr int kDefaultBoundMs = 5000;
// Decoders ask for a few KiB at a time; a hand-over per block keeps their cost small.
constexpr qint64 kBlockBytes = 256 * 1024;
// The threads that answer every call: two, so that a call that the kernel keeps holds up no other
// while it is within its bound.
constexpr int kCallThreads = 2;
// How many threads hung calls may keep at once beyond them.
constexpr int kMostLeftBehind = 4;

std::atomic<int> boundOverrideMs{0};

std::mutex& overridesMutex()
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
    std::lock_guard<std::mutex> lock(overridesMutex());
    if (readerOverride())
        return readerOverride();
    return [](int fd, void* buffer, size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); };
}

PictureFileStatus& statusOverride()
{
    static PictureFileStatus status;
    return status;
}

// Empty unless a test has put its own in.
PictureFileStatus statusForTesting()
{
    std::lock_guard<std::mutex> lock(overridesMutex());
    return statusOverride();
}

// The file systems whose calls may wait on a network or on a server in user space without end.
bool mayStallType(const QByteArray& type)
{
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs",
                                         "lustre", "gfs2", "ocfs2", "coda", "ncpfs", "virtiofs", "davfs",
                                         "fuse", "fuseblk"};
    if (type.startsWith("fuse."))
        return true;
    return std::any_of(std::begin(remote), std::end(remote), [&](const char* name) { return type == name; });
}

struct Mount
{
    QByteArray point;
    bool mayStall = true;
};

// A mount point as /proc/self/mountinfo writes it, with its blanks and backslashes escaped in octal.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(field.at(i));
        }
    }
    return out;
}

std::vector<Mount> parseMounts(const QByteArray& mountInfo)
{
    std::vector<Mount> mounts;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 5 || separator < 5 || separator + 1 >= fields.size())
            continue;
        mounts.push_back({unescaped(fields.at(4)), mayStallType(fields.at(separator + 1))});
    }
    return mounts;
}

bool heldByMountThatMayStall(const std::vector<Mount>& mounts, const QByteArray& path)
{
    const Mount* holder = nullptr;
    for (const Mount& mount : mounts) {
        const bool under = path.startsWith(mount.point)
                           && (mount.point.endsWith('/') || path.size() == mount.point.size()
                               || path.at(mount.point.size()) == '/');
        if (under && (!holder || mount.point.size() >= holder->point.size()))
            holder = &mount;
    }
    return !holder || holder->mayStall;
}

// The mounts are read again once a second, so that a mount made meanwhile is known.
bool mayStall(const QByteArray& path)
{
    static std::mutex mutex;
    static std::vector<Mount> mounts;
    static std::chrono::steady_clock::time_point read;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (mounts.empty() || now - read > std::chrono::seconds(1)) {
        // procfs answers at once, whatever the mounts it lists do.
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        mounts = table.open(QIODevice::ReadOnly) ? parseMounts(table.readAll()) : std::vector<Mount>();
        read = now;
    }
    return heldByMountThatMayStall(mounts, path);
}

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

using Clock = std::chrono::steady_clock;

Clock::duration bound()
{
    const int overrideMs = boundOverrideMs.load();
    return std::chrono::milliseconds(overrideMs > 0 ? overrideMs : kDefaultBoundMs);
}

// A call handed to the call threads. Its work writes only into state that it shares with its
// caller, so that a call left behind cannot reach the caller's memory.
struct Call
{
    enum class State { Queued, Running, Done };
    std::function<void()> work;
    State state = State::Queued;
    Clock::time_point started;
    // Its thread was given up on: it ends once the call returns, and another took its place.
    bool leftBehind = false;
    std::condition_variable answered;
};

enum class Place { Last, First };

// The threads that make every file system call for the pictures, and the calls they have still to
// make. A call that runs past the bound leaves its thread behind, and a fresh one takes its place,
// so that one hung file does not hold up the others; a few at most are left behind at once, and
// beyond them the calls wait for the threads that remain, each within its bound.
class CallThreads
{
public:
    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startThreads();
    }

    // Null once the reads are abandoned.
    std::shared_ptr<Call> Post(std::function<void()> work, Place place)
    {
        auto call = std::make_shared<Call>();
        call->work = std::move(work);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (abandoned_)
                return nullptr;
            // Starts the threads too, for a call made before the program is set up (the splash's
            // decode ahead).
            leaveBehindOverdue(Clock::now());
            if (place == Place::First)
                queue_.push_front(call);
            else
                queue_.push_back(call);
        }
        // Told outside the lock, so that the thread woken does not wait for it.
        queued_.notify_one();
        return call;
    }

    // Whether `call` was answered within the bound; a call still queued then is dropped.
    bool Await(const std::shared_ptr<Call>& call)
    {
        if (!call)
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        const Clock::time_point deadline = Clock::now() + bound();
        while (call->state != Call::State::Done && !abandoned_) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                const auto queued = std::find(queue_.begin(), queue_.end(), call);
                if (queued != queue_.end())
                    queue_.erase(queued);
                return false;
            }
            // A call that the kernel keeps past the bound meanwhile is given up on then, so that
            // a thread takes this one.
            leaveBehindOverdue(now);
            call->answered.wait_until(lock, std::min(deadline, nextOverdue()));
        }
        return call->state == Call::State::Done;
    }

    void Abandon()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        for (const std::shared_ptr<Call>& call : queue_)
            call->answered.notify_all();
        for (const std::shared_ptr<Call>& call : running_)
            call->answered.notify_all();
        queue_.clear();
    }

private:
    static constexpr char kThreadName[] = "tavrel-io";

    void run()
    {
        pthread_setname_np(pthread_self(), kThreadName);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return !queue_.empty(); });
            const std::shared_ptr<Call> call = queue_.front();
            queue_.pop_front();
            call->state = Call::State::Running;
            call->started = Clock::now();
            running_.push_back(call);
            std::function<void()> work = std::move(call->work);
            lock.unlock();
            work();
            // What the work holds, a descriptor among it, goes outside the lock.
            work = nullptr;
            lock.lock();
            call->state = Call::State::Done;
            running_.erase(std::find(running_.begin(), running_.end(), call));
            const bool leftBehind = call->leftBehind;
            if (leftBehind)
                --leftBehind_;
            lock.unlock();
            call->answered.notify_all();
            if (leftBehind)
                return;
            lock.lock();
        }
    }

    // Under mutex_. A thread that cannot be had, as under a limit on threads or memory, leaves the
    // calls to the others.
    void startThreads()
    {
        while (serving_ < kCallThreads) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::exception&) {
                return;
            }
            ++serving_;
        }
    }

    // Under mutex_.
    void leaveBehindOverdue(Clock::time_point now)
    {
        for (const std::shared_ptr<Call>& call : running_) {
            if (leftBehind_ < kMostLeftBehind && !call->leftBehind && now - call->started >= bound()) {
                call->leftBehind = true;
                --serving_;
                ++leftBehind_;
            }
        }
        startThreads();
    }

    // When the next running call would be given up on; never while no more may be. Under mutex_.
    Clock::time_point nextOverdue() const
    {
        Clock::time_point next = Clock::time_point::max();
        if (leftBehind_ >= kMostLeftBehind)
            return next;
        for (const std::shared_ptr<Call>& call : running_) {
            if (!call->leftBehind)
                next = std::min(next, call->started + bound());
        }
        return next;
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::shared_ptr<Call>> queue_;
    std::vector<std::shared_ptr<Call>> running_;
    // Threads that take calls, and threads that a call keeps past the bound.
    int serving_ = 0;
    int leftBehind_ = 0;
    bool abandoned_ = false;
};

CallThreads& callThreads()
{
    // Never destroyed: a thread left behind may come back from the kernel as the program ends.
    static CallThreads* const threads = new CallThreads;
    return *threads;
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
        if (qint64(block_.size()) < size_)
            ahead_ = postRead(kBlockBytes);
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
    // A block asked for, and its read.
    struct Read
    {
        qint64 start = -1;
        std::shared_ptr<ReadResult> result;
        std::shared_ptr<Call> call;
    };

    // False at the end of the file as it is now, or when the read failed or ran out of time.
    bool refill(qint64 start)
    {
        if (failed_)
            return false;
        const Read read = ahead_.start == start ? std::move(ahead_) : postRead(start);
        ahead_ = Read();
        const bool answered = callThreads().Await(read.call);
        if (!answered || read.result->failed) {
            failed_ = true;
            setErrorString(answered ? QStringLiteral("Cannot read the file") : QStringLiteral("The file does not answer"));
            return false;
        }
        block_ = std::move(read.result->data);
        blockStart_ = start;
        // Decoders read on: the next block is read while this one is decoded.
        if (!block_.empty() && start + kBlockBytes < size_)
            ahead_ = postRead(start + kBlockBytes);
        return !block_.empty();
    }

    Read postRead(qint64 start) const
    {
        Read read{start, std::make_shared<ReadResult>(), nullptr};
        read.call = callThreads().Post(
            [descriptor = descriptor_, reader = currentReader(), start, size = size_, result = read.result] {
                *result = readBlock(*descriptor, reader, start, size);
            },
            Place::Last);
        return read;
    }

    const std::shared_ptr<Descriptor> descriptor_;
    const qint64 size_;
    qint64 offset_ = 0;
    std::vector<char> block_;
    qint64 blockStart_ = -1;
    Read ahead_;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<QIODevice> OpenPictureFile(const QString& path, QString* whyNot)
{
    const auto opened = std::make_shared<OpenResult>();
    const std::shared_ptr<Call> call = callThreads().Post(
        [opened, encoded = PathToBytes(path), reader = currentReader()] {
            const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                opened->error = errno;
                return;
            }
            opened->descriptor = std::make_shared<Descriptor>(fd);
            // What was opened is what counts: the name may have been swapped since it was listed.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
                opened->size = info.st_size;
                opened->firstBlock = readBlock(*opened->descriptor, reader, 0, opened->size);
            }
        },
        Place::Last);
    const bool answered = callThreads().Await(call);
    if (!answered || !opened->descriptor || opened->size < 0 || opened->firstBlock.failed
        || (opened->size > 0 && opened->firstBlock.data.empty())) {
        if (whyNot)
            *whyNot = openFailure(answered, *opened);
        return nullptr;
    }
    return std::make_unique<PictureFile>(opened->descriptor, opened->size, std::move(opened->firstBlock.data));
}

class PictureFileStatusCall
{
public:
    struct Answer
    {
        int result = -1;
        struct stat info {};
    };
    std::shared_ptr<Call> call;
    const std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    bool answeredAtOnce = false;
};

std::shared_ptr<PictureFileStatusCall> AskPictureFileStatus(const QString& path)
{
    auto asked = std::make_shared<PictureFileStatusCall>();
    const QByteArray encoded = PathToBytes(path);
    const PictureFileStatus testing = statusForTesting();
    // A local file system answers at once: the call is made here, as a thread's wake would cost more
    // than the call. Only where the file system may keep it waiting do the bounded threads make it.
    if (!testing && !mayStall(encoded.startsWith('/') ? encoded : QByteArray())) {
        asked->answer->result = ::stat(encoded.constData(), &asked->answer->info);
        asked->answeredAtOnce = true;
        return asked;
    }
    // The window waits for these, and each is short: they go before the reads.
    asked->call = callThreads().Post(
        [answer = asked->answer, testing, encoded] {
            answer->result = testing ? testing(encoded.constData(), &answer->info)
                                     : ::stat(encoded.constData(), &answer->info);
        },
        Place::First);
    return asked;
}

bool AwaitPictureFileStatus(const std::shared_ptr<PictureFileStatusCall>& asked, struct stat* info)
{
    // A file on a hung mount does not answer; it then counts as not there.
    if (!asked->answeredAtOnce && !callThreads().Await(asked->call))
        return false;
    *info = asked->answer->info;
    return asked->answer->result == 0;
}

bool StatPictureFile(const QString& path, struct stat* info)
{
    return AwaitPictureFileStatus(AskPictureFileStatus(path), info);
}

bool FileSystemMayStall(const QByteArray& mountInfo, const QByteArray& path)
{
    return heldByMountThatMayStall(parseMounts(mountInfo), path);
}

void StartPictureFileCalls()
{
    callThreads().Start();
}

void AbandonPictureReads()
{
    callThreads().Abandon();
}

void SetPictureReadBoundForTesting(int milliseconds)
{
    boundOverrideMs = milliseconds;
}

void SetPictureFileReaderForTesting(PictureFileReader reader)
{
    std::lock_guard<std::mutex> lock(overridesMutex());
    readerOverride() = std::move(reader);
}

void SetPictureFileStatusForTesting(PictureFileStatus status)
{
    std::lock_guard<std::mutex> lock(overridesMutex());
    statusOverride() = std::move(status);
}

} // namespace rt
