#pragma once

// What a test controls in the runtime layer, in one place: each hook stands in for a user, a device
// or the clock, and an empty or zero argument brings back the real one. The program itself never
// calls them.

#include "app/runtime/CommonDialog.h"
#include "app/runtime/Drives.h"
#include "app/runtime/MessageBox.h"
#include "app/runtime/ProgressDialog.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace rt {

// Tests point the application at a folder of their own; an empty folder restores the real one.
void SetApplicationFolderForTesting(const QString& folder);

// Tests answer message boxes instead of a user; an empty answerer brings back the real box.
using MsgBoxAnswerer = std::function<int(const MsgBoxRequest&)>;
void SetMsgBoxAnswererForTesting(MsgBoxAnswerer answerer);

// Tests answer the file dialogs instead of a user: the answerer gives the path the user would
// choose, before any default extension is added, or nothing for a cancel. An empty answerer brings
// back the real dialog.
using FileDialogAnswerer = std::function<std::optional<QString>(const FileDialogRequest&)>;
void SetFileDialogAnswererForTesting(FileDialogAnswerer answerer);

// Tests send each job to a PDF file of its own instead of the printer: job1.pdf, job2.pdf and so
// on in `folder`, counted afresh at each call. An empty folder brings back the printer.
void SetPrintFolderForTesting(const QString& folder);

// Tests stand in for the progress dialog: the watcher is called on the waiting thread when the
// dialog would show, and at each of its updates after; it returns true to press cancel. An empty
// watcher brings back the real dialog.
using ProgressWatcher = std::function<bool(const ProgressUpdate&)>;
void SetProgressWatcherForTesting(ProgressWatcher watcher);
// Tests shorten the wait before the dialog shows; ProgressDelayMs brings back the real one.
void SetProgressDelayForTesting(int delayMs);

// Tests act between the pieces of a copy: the hook is called on the copying thread after each
// piece with the bytes copied so far. An empty hook removes it.
using CopyPieceHook = std::function<void(qint64 copied)>;
void SetCopyPieceHookForTesting(CopyPieceHook hook);
// Tests have every copy made under a temporary name from its start, as on a file system that makes
// no unnamed files (O_TMPFILE); false brings back the unnamed file where the file system offers it.
void SetCopyUnnamedFileRefusedForTesting(bool refused);

namespace Drives {
// Tests replace the mounted drives with folders of their own; an empty list restores the real ones.
void SetMountedForTesting(const QList<DriveInfo>& drives);
void ResetCurrentFoldersForTesting();
} // namespace Drives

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

// While held, counting timers keep counting but their own ticks are dropped, so that a test
// gives each tick itself with Timer::TickForTesting().
void HoldTimerTicksForTesting(bool held);

// Tests start each case with no ended application.
void ResetApplicationForTesting();

namespace PictureService {
// Tests watch every decode the service makes, on whichever thread makes it; an empty observer
// stops watching.
using DecodeObserver = std::function<void(const QString& fullPath, const QSize& bound)>;
void SetDecodeObserverForTesting(DecodeObserver observer);
} // namespace PictureService

} // namespace rt
