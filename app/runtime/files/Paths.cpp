/*
 * Joins and splits paths as text, asks the file system about them, and finds the entry that is
 * meant when a path does not name one exactly. Names pass through PathToBytes and PathFromBytes
 * around the system calls. Both resolving functions walk from the root one component at a time,
 * keep an exact match where there is one, and otherwise search the listing from ReadFolder.
 * ReachableFolder depends on RunFolder, which makes a temporary folder on first use and holds the
 * links.
 */
#include "app/runtime/files/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

QString& applicationFolderOverride()
{
    static QString folder;
    return folder;
}

bool statPath(const QString& path, struct stat& info)
{
    // stat follows links, so a link whose target is gone counts as not existing, and so does a
    // path that may not be looked up.
    return !path.isEmpty() && ::stat(PathToBytes(path).constData(), &info) == 0;
}

} // namespace

QString JoinPath(const QString& folder, const QString& relativeName)
{
    const QChar separator = FolderSeparator(folder);
    QString name = relativeName;
    // With the folder "/opt/app", the name "img\a.png" ends up as "/opt/app/img/a.png".
    name.replace(QLatin1Char('\\'), separator);
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + separator + name;
}

QString ParentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    // "/a" gives "/", since the text before its slash is empty; "/a/b" gives "/a".
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString LastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString AbsoluteCleanPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    char here[PATH_MAX];
    const QString current = getcwd(here, sizeof here) ? PathFromBytes(QByteArray(here)) : QStringLiteral("/");
    return QDir::cleanPath(current + QLatin1Char('/') + path);
}

std::optional<QList<FolderEntry>> ReadFolder(const QString& folder)
{
    const QByteArray encodedFolder = PathToBytes(folder);
    DIR* dir = opendir(encodedFolder.constData());
    if (!dir)
        return std::nullopt;
    // The descriptor belongs to dir, and closedir closes it too.
    const int folderFd = dirfd(dir);
    QList<FolderEntry> entries;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        EntryKind kind = entry->d_type == DT_DIR ? EntryKind::Folder
                         : entry->d_type == DT_REG ? EntryKind::File
                                                   : EntryKind::Other;
        // Only a link, or a file system that does not say, needs a look at the entry itself.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            // Flag 0 follows the link; when that fails, as for a broken link, the entry is still
            // listed, as Other.
            if (fstatat(folderFd, name, &info, 0) == 0)
                kind = S_ISDIR(info.st_mode) ? EntryKind::Folder : S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
        }
        entries.append({PathFromBytes(QByteArray(name)), kind});
    }
    closedir(dir);
    return entries;
}

bool PathExists(const QString& path)
{
    struct stat info;
    return statPath(path, info);
}

bool IsFolder(const QString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool IsFile(const QString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISREG(info.st_mode);
}

QString ReachableFolder(const QString& folder)
{
    // Text reaches any folder named by UTF-8, control characters and all.
    if (PathToBytes(folder) == folder.toUtf8() || RunFolder().isEmpty())
        return folder;
    static int links = 0;
    // The counter gives each call a new name, since symlink fails on one that exists.
    const QString link = JoinFolderEntry(RunFolder(), QStringLiteral("folder-%1").arg(++links));
    if (::symlink(PathToBytes(folder).constData(), PathToBytes(link).constData()) != 0)
        return folder;
    return link;
}

QString ResolveDisplayedPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || PathExists(path))
        return path;
    QString resolved = QStringLiteral("/");
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString next = JoinFolderEntry(resolved, component);
        if (!PathExists(next) && HoldsStandIns(component)) {
            QStringList meant;
            for (const FolderEntry& entry : ReadFolder(resolved).value_or(QList<FolderEntry>())) {
                if (DisplayName(entry.name) == component)
                    meant.append(entry.name);
            }
            // Two entries that are shown alike leave the meaning open, so the component then stays
            // as written, as it does when none matches.
            if (meant.size() == 1)
                next = JoinFolderEntry(resolved, meant.first());
        }
        resolved = next;
    }
    return resolved;
}

namespace {

// Made by mkdtemp rather than QTemporaryDir, whose name is drawn from Qt's random generator: its
// start costs the program's start a third of a millisecond.
struct PrivateFolder
{
    PrivateFolder()
    {
        // mkdtemp writes the final name over the X's in this buffer. If it fails, path stays
        // empty, which ReachableFolder takes as having no place for a link.
        QByteArray name = PathToBytes(QDir::tempPath() + QStringLiteral("/tavrelpic-run-XXXXXX"));
        if (::mkdtemp(name.data()))
            path = PathFromBytes(name);
    }
    ~PrivateFolder()
    {
        // Links in it are removed, not followed.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
    QString path;
};

} // namespace

QString RunFolder()
{
    static const PrivateFolder folder;
    return folder.path;
}

QString ResolveIgnoringCase(const QString& path)
{
    if (path.isEmpty() || PathExists(path) || !path.startsWith(QLatin1Char('/')))
        return path;
    // Splitting with SkipEmptyParts drops a slash at the end, so it is noted here and put back
    // after the walk.
    const bool trailingSeparator = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    for (const QString& component : components) {
        QString next = JoinFolderEntry(resolved, component);
        if (!PathExists(next)) {
            for (const FolderEntry& sibling : ReadFolder(resolved).value_or(QList<FolderEntry>())) {
                // Of several siblings that differ only in case, the first in the order ReadFolder
                // lists them wins.
                if (sibling.name.compare(component, Qt::CaseInsensitive) == 0) {
                    next = JoinFolderEntry(resolved, sibling.name);
                    break;
                }
            }
        }
        resolved = next;
    }
    if (trailingSeparator)
        resolved += QLatin1Char('/');
    return resolved;
}

QString ApplicationFolder()
{
    if (!applicationFolderOverride().isEmpty())
        return applicationFolderOverride();
    // The link's own bytes, which Qt's folder of the executable would turn into text that names nothing.
    char target[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
    // readlink adds no terminating zero and cuts a long target without an error, so a completely
    // filled buffer may hold a cut path and is not used.
    if (length <= 0 || length == ssize_t(sizeof target))
        return QCoreApplication::applicationDirPath();
    return ParentFolder(PathFromBytes(QByteArray(target, length)));
}

void SetApplicationFolderForTesting(const QString& folder)
{
    applicationFolderOverride() = folder;
}

} // namespace rt
