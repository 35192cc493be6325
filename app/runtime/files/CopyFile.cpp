#include "app/runtime/files/CopyFile.h"

#include "app/runtime/Error.h"
#include "app/runtime/files/Paths.h"
#include "app/runtime/files/WorkProgress.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

// A piece is what one call copies: small enough that a cancel or a change of the source is seen
// soon, large enough that the calls cost nothing beside the copying.
constexpr qint64 PieceBytes = qint64(4) << 20;
constexpr qint64 BufferBytes = qint64(1) << 20;

CopyPieceHook& pieceHook()
{
    static CopyPieceHook instance;
    return instance;
}

bool& unnamedRefused()
{
    static bool refused = false;
    return refused;
}

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw Error(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }

private:
    int fd_;
};

bool sameContentStamp(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A target that is a symbolic link has the file it names replaced, not the link.
QByteArray resolvedTarget(const QByteArray& target)
{
    struct stat link;
    if (::lstat(target.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return target;
    char* resolved = ::realpath(target.constData(), nullptr);
    if (!resolved)
        return target;
    const QByteArray path(resolved);
    std::free(resolved);
    return path;
}

// The copy's file beside the target, which takes the target's name at Commit by a rename over it.
// Where the file system offers it, the file has no name until it is complete, so that a copy that
// never ends (killed, or cut off by a power cut) leaves nothing behind; elsewhere it is made under
// a hidden temporary name, removed when it goes uncommitted.
class PendingTarget
{
public:
    PendingTarget(const QByteArray& target, const QString& shownName) : final_(target), shownName_(shownName)
    {
        const int slash = target.lastIndexOf('/');
        folder_ = slash < 0 ? QByteArray(".") : target.left(std::max(slash, 1));
        base_ = target.mid(slash + 1).left(200);
        if (!unnamedRefused())
            openUnnamed();
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temporary_ = temporaryName();
            fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt == 100))
                fail(QStringLiteral("Cannot write"), shownName_, errno);
        }
        // A replaced file keeps its permissions.
        struct stat existing;
        if (::stat(final_.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            ::fchmod(fd_, existing.st_mode & 07777);
    }
    ~PendingTarget()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temporary_.isEmpty() && !committed_)
            ::unlink(temporary_.constData());
    }
    PendingTarget(const PendingTarget&) = delete;
    PendingTarget& operator=(const PendingTarget&) = delete;

    int Fd() const { return fd_; }

    void Commit()
    {
        if (temporary_.isEmpty())
            linkUnnamed();
        // A file system that writes late reports its failure at the close.
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            fail(QStringLiteral("Cannot write"), shownName_, errno);
        if (::rename(temporary_.constData(), final_.constData()) != 0)
            fail(QStringLiteral("Cannot write"), shownName_, errno);
        committed_ = true;
    }

private:
    QByteArray temporaryName() const
    {
        return folder_ + "/." + base_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    }

    QByteArray procPath() const { return "/proc/self/fd/" + QByteArray::number(fd_); }

    // Taken only where /proc can name it later, as an unprivileged process must; the named kind
    // stands in elsewhere.
    void openUnnamed()
    {
        fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0 && ::access(procPath().constData(), F_OK) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // The complete file takes a hidden temporary name, as the named kind has from its start.
    void linkUnnamed()
    {
        for (int attempt = 0;; ++attempt) {
            const QByteArray name = temporaryName();
            // By /proc, else by the descriptor itself, which takes the privilege to follow any path.
            int linked = ::linkat(AT_FDCWD, procPath().constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno != EEXIST)
                linked = ::linkat(fd_, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
            if (linked == 0) {
                temporary_ = name;
                return;
            }
            if (errno != EEXIST || attempt == 100)
                fail(QStringLiteral("Cannot write"), shownName_, errno);
        }
    }

    QByteArray final_;
    QString shownName_;
    QByteArray folder_;
    QByteArray base_;
    // Empty while the file has no name.
    QByteArray temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

void stopIfCancelled(const WorkProgress& progress)
{
    if (progress.IsCancelled())
        throw Error(QStringLiteral("The copy was cancelled"));
}

void pieceDone(WorkProgress& progress, qint64 copied)
{
    progress.SetDone(copied);
    if (pieceHook())
        pieceHook()(copied);
}

// Copies ranges of the source into the target at the same offsets: through the kernel while it
// can, else through a buffer.
class RangeCopier
{
public:
    RangeCopier(int in, int out, const QString& source, const QString& target)
        : in_(in), out_(out), source_(source), target_(target)
    {
    }

    // Copies at most `length` bytes at `offset`; 0 once the source ends there.
    qint64 Copy(qint64 offset, qint64 length)
    {
        if (inKernel_) {
            loff_t from = offset;
            loff_t to = offset;
            ssize_t copied;
            do
                copied = ::copy_file_range(in_, &from, out_, &to, size_t(length), 0);
            while (copied < 0 && errno == EINTR);
            if (copied >= 0)
                return copied;
            // Not offered between these files (another file system, an old kernel): the buffer
            // copy goes on from here, and reports a real failure again.
            inKernel_ = false;
        }
        if (buffer_.isEmpty())
            buffer_.resize(BufferBytes);
        ssize_t read;
        do
            read = ::pread(in_, buffer_.data(), size_t(std::min(length, BufferBytes)), offset);
        while (read < 0 && errno == EINTR);
        if (read < 0)
            fail(QStringLiteral("Cannot read"), source_, errno);
        for (ssize_t written = 0; written < read;) {
            const ssize_t n = ::pwrite(out_, buffer_.constData() + written, size_t(read - written), offset + written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(QStringLiteral("Cannot write"), target_, n < 0 ? errno : ENOSPC);
            written += n;
        }
        return read;
    }

private:
    int in_;
    int out_;
    QString source_;
    QString target_;
    bool inKernel_ = true;
    QByteArray buffer_;
};

// Copies the first `size` bytes of `in` into the empty `out`. Only the source's data is copied, so
// its holes stay holes in the copy.
void copyContents(int in, int out, qint64 size, const QString& source, const QString& target, WorkProgress& progress)
{
    if (size > 0 && ::ioctl(out, FICLONE, in) == 0) {
        pieceDone(progress, size);
        return;
    }
    RangeCopier copier(in, out, source, target);
    qint64 offset = 0;
    while (offset < size) {
        stopIfCancelled(progress);
        qint64 data = ::lseek(in, offset, SEEK_DATA);
        qint64 end = size;
        if (data < 0 && errno == ENXIO)
            break;
        if (data < 0)
            data = offset;
        else if (const qint64 hole = ::lseek(in, data, SEEK_HOLE); hole >= 0)
            end = std::min(hole, size);
        data = std::min(data, size);
        while (data < end) {
            const qint64 copied = copier.Copy(data, std::min(PieceBytes, end - data));
            if (copied == 0)
                throw Error(QStringLiteral("%1 became shorter while it was copied").arg(source));
            data += copied;
            pieceDone(progress, data);
            stopIfCancelled(progress);
        }
        offset = end;
    }
    // The size, with a hole at the end where the source has one.
    if (::ftruncate(out, size) != 0)
        fail(QStringLiteral("Cannot write"), target, errno);
    progress.SetDone(size);
}

} // namespace

void CopyFileReporting(const QString& source, const QString& target, WorkProgress& progress)
{
    const QByteArray from = PathToBytes(source);
    const QByteArray to = PathToBytes(target);

    struct stat named;
    if (::stat(from.constData(), &named) != 0)
        fail(QStringLiteral("Cannot read"), source, errno);
    if (!S_ISREG(named.st_mode))
        throw Error(QStringLiteral("Cannot copy %1: not a file").arg(source));
    // Copying a file onto itself would truncate it before reading it.
    struct stat existing;
    if (::stat(to.constData(), &existing) == 0 && existing.st_dev == named.st_dev && existing.st_ino == named.st_ino)
        throw Error(QStringLiteral("Cannot copy %1 onto itself").arg(source));

    // Not blocking at the open, should the name have become a FIFO since.
    const Descriptor in(::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.Get() < 0)
        fail(QStringLiteral("Cannot read"), source, errno);
    struct stat before;
    if (::fstat(in.Get(), &before) != 0)
        fail(QStringLiteral("Cannot read"), source, errno);
    if (!S_ISREG(before.st_mode) || before.st_dev != named.st_dev || before.st_ino != named.st_ino)
        throw Error(QStringLiteral("Cannot copy %1: it changed while it was opened").arg(source));
    progress.SetTotal(before.st_size);

    PendingTarget out(resolvedTarget(to), target);
    copyContents(in.Get(), out.Fd(), before.st_size, source, target, progress);

    struct stat after;
    if (::fstat(in.Get(), &after) != 0)
        fail(QStringLiteral("Cannot read"), source, errno);
    if (!sameContentStamp(before, after))
        throw Error(QStringLiteral("Cannot copy %1: it changed while it was copied").arg(source));
    stopIfCancelled(progress);
    out.Commit();
}

void SetCopyPieceHookForTesting(CopyPieceHook hook)
{
    pieceHook() = std::move(hook);
}

void SetCopyUnnamedFileRefusedForTesting(bool refused)
{
    unnamedRefused() = refused;
}

} // namespace rt
