/*
 * Joins the name to the folder first, then resolves the whole path's case.
 */
#include "app/AppRelativePath.h"

#include "app/runtime/files/Paths.h"

QString AppRelativePath(const QString& relativeName)
{
    return rt::ResolveIgnoringCase(rt::JoinPath(rt::ApplicationFolder(), relativeName));
}
