#pragma once

#include <QString>
#include <QStringList>

namespace rt {

// Drives on a system without drive letters are the mounted file systems a user browses. A drive is
// written as its mount point, followed by its label in brackets when it has one.
struct DriveInfo
{
    QString mountPoint;
    QString label;
    // As the drive list shows it, on one line as DisplayName shows a path.
    QString Text() const;
};

namespace Drives {

QList<DriveInfo> Mounted();
// The mounted drive whose mount point is the longest prefix of `path`.
DriveInfo DriveOf(const QString& path);
// The last folder opened on the drive in this run, at first its mount point.
QString CurrentFolder(const DriveInfo& drive);
void SetCurrentFolder(const QString& folder);

// Tests replace the mounted drives with folders of their own; an empty list restores the real ones.
void SetMountedForTesting(const QList<DriveInfo>& drives);
void ResetCurrentFoldersForTesting();
} // namespace Drives
} // namespace rt
