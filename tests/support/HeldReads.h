#pragma once

#include "app/picture/io/BoundedFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace testsupport {

// The name of the file open at `fd`, as the system tells it.
inline QByteArray FileNameOf(int fd)
{
    char target[4096];
    const ssize_t length = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target,
                                      sizeof target - 1);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// Reads of the files whose names end in one of `names` wait, file by file, until the test lets
// that file go, as a slow disk keeps them; after ten seconds they fail. Other files are read as usual.
class HeldReads
{
public:
    explicit HeldReads(const QList<QByteArray>& names)
    {
        for (const QByteArray& name : names)
            state_->files.insert(name, File());
        rt::SetPictureFileReaderForTesting([state = state_](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
            const QByteArray path = FileNameOf(fd);
            std::unique_lock<std::mutex> lock(state->mutex);
            const QList<QByteArray> names = state->files.keys();
            for (const QByteArray& name : names) {
                if (!path.endsWith(name))
                    continue;
                File& file = state->files[name];
                file.waiting = true;
                const bool letGo = state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return file.letGo; });
                if (!letGo || !file.readable) {
                    errno = EIO;
                    return -1;
                }
                break;
            }
            lock.unlock();
            return ::pread(fd, buffer, size, offset);
        });
    }
    ~HeldReads()
    {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            for (File& file : state_->files) {
                file.letGo = true;
                file.readable = false;
            }
        }
        state_->changed.notify_all();
        rt::SetPictureFileReaderForTesting({});
    }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // Whether a read of `name` has begun to wait.
    bool Waiting(const QByteArray& name) const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->files.value(name).waiting;
    }
    // Lets the reads of `name` go on, or fail as an unreadable disk's.
    void LetGo(const QByteArray& name, bool readable = true)
    {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            const auto file = state_->files.find(name);
            if (file != state_->files.end()) {
                file->letGo = true;
                file->readable = readable;
            }
        }
        state_->changed.notify_all();
    }

private:
    struct File
    {
        bool waiting = false;
        bool letGo = false;
        bool readable = true;
    };
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        QHash<QByteArray, File> files;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace testsupport
