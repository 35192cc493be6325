#include "app/AppRelativePath.h"

#include "app/runtime/Paths.h"

#include <QImage>

QString AppRelativePath(const QString& relativeName)
{
    return rt::ResolveIgnoringCase(rt::JoinPath(rt::ApplicationFolder(), relativeName));
}

rt::Picture LoadResourcePicture(const QString& relativeName)
{
    QString builtInName = relativeName.toLower();
    builtInName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rt::LoadPicture(AppRelativePath(relativeName)).OrElse(QStringLiteral(":/builtin/") + builtInName);
}
