#pragma once

#include <QString>

namespace rt {

// Joins a folder and a relative name with one separator between them unless the folder already ends
// in one. Relative names are written with backslashes; they take the folder's own separator, which
// is "\" for a drive-letter folder such as "E:\Tools" and "/" otherwise.
QString JoinPath(const QString& folder, const QString& relativeName);

// Resolves each component that does not exist under its exact name to a sibling that differs only in
// the case of its letters, so resource names reach their files on case-sensitive file systems.
// Components that match nothing are kept as written.
QString ResolveIgnoringCase(const QString& path);

// The folder of the real executable, with no trailing separator except at the root.
QString ApplicationFolder();
// Tests point the application at a folder of their own; an empty folder restores the real one.
void SetApplicationFolderForTesting(const QString& folder);

} // namespace rt
