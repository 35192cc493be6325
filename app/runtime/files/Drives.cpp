/*
 * Lists the mounted file systems worth browsing, tells which of them a path lies on, and remembers
 * a folder for each. Mounted builds its list afresh at each call, or hands back the test list
 * while that is not empty. DriveOf searches that list, and SetCurrentFolder uses DriveOf to find
 * the mount point under which CurrentFolder later looks the folder up. The memory is a static map,
 * so it ends with the process.
 */
#include "app/runtime/files/Drives.h"

#include "app/runtime/files/Paths.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

namespace rt {

QString DriveInfo::Text() const
{
    // One arg call fills both places, so a "%2" inside a mount point stays as it is.
    return DisplayName(label.isEmpty() ? mountPoint : QStringLiteral("%1 [%2]").arg(mountPoint, label));
}

namespace Drives {
namespace {

QList<DriveInfo>& testDrives()
{
    static QList<DriveInfo> drives;
    return drives;
}

QHash<QString, QString>& currentFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

bool isPrefixFolder(const QString& mountPoint, const QString& path)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added separator keeps "/mnt/ab" from counting as inside "/mnt/a".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

bool isRemovableMediaPlace(const QString& mountPoint)
{
    for (const char* place : {"/media/", "/run/media/", "/mnt/"}) {
        // The second test lets the place itself be the mount point, as "/mnt" has no trailing
        // slash.
        if (mountPoint.startsWith(QLatin1String(place)) || mountPoint + QLatin1Char('/') == QLatin1String(place))
            return true;
    }
    return false;
}

bool isSystemFileSystem(const QByteArray& type)
{
    static const QSet<QByteArray> system = {
        "proc", "sysfs", "tmpfs", "devtmpfs", "overlay", "cgroup", "cgroup2", "devpts", "mqueue",
        "debugfs", "tracefs", "securityfs", "pstore", "bpf", "autofs", "hugetlbfs", "configfs",
        "fusectl", "binfmt_misc", "efivarfs", "ramfs", "nsfs", "rpc_pipefs", "squashfs", "fuse.portal",
        "fuse.gvfsd-fuse"};
    return system.contains(type);
}

} // namespace

QList<DriveInfo> Mounted()
{
    if (!testDrives().isEmpty())
        return testDrives();
    QList<DriveInfo> drives;
    drives.append({QStringLiteral("/"), QString()});
    const QString homeMount = QStorageInfo(QDir::homePath()).rootPath();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString mountPoint = volume.rootPath();
        if (mountPoint == QLatin1String("/"))
            continue;
        const bool wanted = mountPoint == homeMount
                            || (isRemovableMediaPlace(mountPoint) && !isSystemFileSystem(volume.fileSystemType()));
        if (wanted)
            drives.append({mountPoint, volume.name()});
    }
    // The root stays first; only the entries after it are sorted.
    std::sort(drives.begin() + 1, drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

DriveInfo DriveOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    DriveInfo best;
    for (const DriveInfo& drive : Mounted()) {
        // With "/" and "/mnt/a" mounted, "/mnt/a/x" matches both and the longer one wins. When
        // nothing matches, the mount point stays empty, which SetCurrentFolder checks for.
        if (isPrefixFolder(drive.mountPoint, clean) && drive.mountPoint.size() > best.mountPoint.size())
            best = drive;
    }
    return best;
}

QString CurrentFolder(const DriveInfo& drive)
{
    return currentFolders().value(drive.mountPoint, drive.mountPoint);
}

void SetCurrentFolder(const QString& folder)
{
    const DriveInfo drive = DriveOf(folder);
    if (!drive.mountPoint.isEmpty())
        currentFolders().insert(drive.mountPoint, folder);
}

void SetMountedForTesting(const QList<DriveInfo>& drives)
{
    testDrives() = drives;
}

void ResetCurrentFoldersForTesting()
{
    currentFolders().clear();
}

} // namespace Drives
} // namespace rt
