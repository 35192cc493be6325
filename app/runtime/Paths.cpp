#include "app/runtime/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace rt {
namespace {

QString& applicationFolderOverride()
{
    static QString folder;
    return folder;
}

bool isDriveLetterPath(const QString& folder)
{
    return folder.size() >= 2 && folder.at(1) == QLatin1Char(':') && folder.at(0).isLetter();
}

} // namespace

QString JoinPath(const QString& folder, const QString& relativeName)
{
    const QChar separator = isDriveLetterPath(folder) ? QLatin1Char('\\') : QLatin1Char('/');
    QString name = relativeName;
    name.replace(QLatin1Char('\\'), separator);
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + separator + name;
}

QString ResolveIgnoringCase(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path) || !path.startsWith(QLatin1Char('/')))
        return path;
    const bool trailingSeparator = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    for (const QString& component : components) {
        QString next = QDir(resolved).filePath(component);
        if (!QFileInfo::exists(next)) {
            const QStringList siblings =
                QDir(resolved).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& sibling : siblings) {
                if (sibling.compare(component, Qt::CaseInsensitive) == 0) {
                    next = QDir(resolved).filePath(sibling);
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
    return QCoreApplication::applicationDirPath();
}

void SetApplicationFolderForTesting(const QString& folder)
{
    applicationFolderOverride() = folder;
}

} // namespace rt
