#pragma once

#include "app/runtime/Picture.h"

#include <QString>

// The full path of a resource named relative to the application folder ("syspic\logo.jpg"), found
// whatever the case of its letters.
QString AppRelativePath(const QString& relativeName);

// The resource picture, or the copy built into the program when the file is missing or damaged.
rt::Picture LoadResourcePicture(const QString& relativeName);
