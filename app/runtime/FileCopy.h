#pragma once

#include <QString>

namespace rt {

// Copies the file at `source` byte for byte to `target`, replacing a file that is there. The copy
// is written beside the target under a temporary name and takes the target's name only once it is
// complete, so the target ends up either the whole copy or as it was. Raises rt::Error, leaving
// nothing behind, when the source cannot be read, the target cannot be written, or the target is
// the source itself under any name (the same path, a symbolic link or a hard link).
void FileCopy(const QString& source, const QString& target);

} // namespace rt
