/*
 * Prefers the file on disk and falls back on a built-in copy.
 */
#include "app/ResourcePicture.h"

#include "app/AppRelativePath.h"

rt::Picture LoadResourcePicture(const QString& relativeName)
{
    // Resource names are case-sensitive: "syspic\Logo.jpg" is sought as
    // ":/builtin/syspic/logo.jpg".
    QString builtInName = relativeName.toLower();
    builtInName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rt::LoadPicture(AppRelativePath(relativeName)).OrElse(QStringLiteral(":/builtin/") + builtInName);
}
