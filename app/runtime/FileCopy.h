#pragma once

#include <QString>

namespace rt {

// Copies the file at `source` to `target` as CopyFileReporting does (files/CopyFile.h): the target
// is either the whole copy or as it was, and a copy that fails raises rt::Error, leaving nothing
// behind. The copy runs on a worker thread while the caller waits as under a modal dialog
// (RunWithProgress): windows repaint, timers tick and the user's input waits; a long copy shows its
// progress, and a cancel there, or the application's end, fails the copy.
void FileCopy(const QString& source, const QString& target);

} // namespace rt
