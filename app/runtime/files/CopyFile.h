#pragma once

#include <QString>
#include <functional>

namespace rt {

class WorkProgress;

// Copies the file at `source` byte for byte to `target`, replacing a file that is there, on the
// calling thread: a reflink where the file system offers one, else the kernel's copy_file_range
// over the source's data, keeping its holes, else reads and writes. The copy is written beside the
// target, as a file with no name where the file system makes one (O_TMPFILE) and else under a
// hidden temporary name, and takes the target's name by a rename only once it is complete: the
// target is either the whole copy or as it was, and on such a file system a copy killed on the way
// leaves nothing behind. Raises rt::Error, leaving nothing behind, when the source cannot be read
// or is not a regular file, the target cannot be written, the target is the source itself under
// any name (the same path, a symbolic link or a hard link), the source changes while it is copied
// (its size or modification time), or `progress` is cancelled.
void CopyFileReporting(const QString& source, const QString& target, WorkProgress& progress);

// Tests act between the pieces of a copy: the hook is called on the copying thread after each
// piece with the bytes copied so far. An empty hook removes it.
using CopyPieceHook = std::function<void(qint64 copied)>;
void SetCopyPieceHookForTesting(CopyPieceHook hook);
// Tests have every copy made under a temporary name from its start, as on a file system that makes
// no unnamed files (O_TMPFILE); false brings back the unnamed file where the file system offers it.
void SetCopyUnnamedFileRefusedForTesting(bool refused);

} // namespace rt
