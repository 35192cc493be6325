#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace rt {

// Opens a picture file for a decode. The open does not wait for a FIFO's writer nor a device's
// readiness, and only a regular file, as it is once open, is read; anything else gives null, as does
// a file that cannot be opened. Every read is bounded in time: one that the file system has not
// answered within the bound (5 s) fails, and so does every later read of that file, so a decode of a
// file on a stalled mount ends as undecodable. The opens and reads of every thread, and its status
// calls where the file system may stall, run on two threads of their own; one that the kernel
// keeps past the bound is left behind and replaced, a few at most at once, so that a hung file
// holds up no other. Each block is read while the one before it is decoded. The first block is read by the open, so a file whose first read does
// not answer gives null too. With null, `whyNot` (when given) says why, for the log.
std::unique_ptr<QIODevice> OpenPictureFile(const QString& path, QString* whyNot = nullptr);

// The status of the file at `path` as stat(2) gives it, bounded in time as a read is: false when
// there is no such file or the file system has not answered within the bound. On a local file
// system the caller makes the call at once; elsewhere the same threads answer it, before the reads
// waiting for them.
bool StatPictureFile(const QString& path, struct stat* info);

// Whether, by the mount table `mountInfo` as /proc/self/mountinfo gives it, the file system that
// holds `path` may keep a call waiting without end: a network or user-space one, or none known.
// Status calls elsewhere are made at once by the caller, which a thread's hand-over would cost more.
bool FileSystemMayStall(const QByteArray& mountInfo, const QByteArray& path);

// The same call asked for now and waited for later, so that the caller's work in between hides
// the hand-over: AwaitPictureFileStatus gives what StatPictureFile would have.
class PictureFileStatusCall;
std::shared_ptr<PictureFileStatusCall> AskPictureFileStatus(const QString& path);
bool AwaitPictureFileStatus(const std::shared_ptr<PictureFileStatusCall>& call, struct stat* info);

// Starts the threads that answer the opens, reads and status calls, so that the first picture
// shown does not wait for them to come up.
void StartPictureFileCalls();

// Fails every read of a picture file under way and to come, at once: the application's end waits
// for no file system.
void AbandonPictureReads();

// Tests shorten the time each read of a picture file may take, in ms; 0 restores it.
void SetPictureReadBoundForTesting(int milliseconds);
// Tests read through `reader` instead of pread(2), to stall a read as a hung mount does; an empty
// function restores pread.
using PictureFileReader = std::function<ssize_t(int fd, void* buffer, size_t size, off_t offset)>;
void SetPictureFileReaderForTesting(PictureFileReader reader);
// Tests answer picture files' status calls through `status` instead of stat(2), to stall one as a
// hung mount does; an empty function restores stat.
using PictureFileStatus = std::function<int(const char* path, struct stat* info)>;
void SetPictureFileStatusForTesting(PictureFileStatus status);

} // namespace rt
