#pragma once

#include "app/picture/io/FileNames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace rt {

// Joins a folder and a relative name with one separator between them unless the folder already ends
// in one. Relative names are written with backslashes; they take the folder's own separator, which
// is "\" for a drive-letter folder such as "E:\Tools" and "/" otherwise. For the program's own
// resource names only: a listed file's name may hold a "\" of its own.
QString JoinPath(const QString& folder, const QString& relativeName);
// The folder part of a path and its last component, by text alone; "/" is its own folder.
QString ParentFolder(const QString& path);
QString LastComponent(const QString& path);
// An absolute, clean form of `path`; a relative path is taken from the current folder.
QString AbsoluteCleanPath(const QString& path);

enum class EntryKind { Folder, File, Other };

struct FolderEntry
{
    QString name;
    EntryKind kind;
};

// One pass over a folder's entries, "." and ".." left out; a link counts as what it points to.
// Nothing when the folder cannot be read.
std::optional<QList<FolderEntry>> ReadFolder(const QString& folder);

bool PathExists(const QString& path);
bool IsFolder(const QString& path);
bool IsFile(const QString& path);

// Qt's own dialogs name files by text, which cannot hold every name's bytes. A folder they cannot
// reach is shown through a link of the run that they can; each component of a path they give back
// that names nothing and reads as the name of exactly one entry of its folder as DisplayName shows
// it (U+FFFD or a Control Picture standing for another character) is taken to mean that entry.
QString ReachableFolder(const QString& folder);
QString ResolveDisplayedPath(const QString& path);

// A private folder of this run, removed at its end.
QString RunFolder();

// Resolves each component that does not exist under its exact name to a sibling that differs only in
// the case of its letters, so resource names reach their files on case-sensitive file systems.
// Components that match nothing are kept as written.
QString ResolveIgnoringCase(const QString& path);

// The folder of the real executable, with no trailing separator except at the root.
QString ApplicationFolder();

// Tests point the application at a folder of their own; an empty folder restores the real one.
void SetApplicationFolderForTesting(const QString& folder);

} // namespace rt
