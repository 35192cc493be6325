/*
 * Joins the name to the application folder first, so the lookup that ignores case gets the full
 * path.
 */
#include "app/AppRelativePath.h"

#include "app/runtime/Paths.h"

QString AppRelativePath(const QString& relativeName)
{
    return rt::ResolveIgnoringCase(rt::JoinPath(rt::ApplicationFolder(), relativeName));
}
