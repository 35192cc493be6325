#pragma once

#include "app/picture/Picture.h"

#include <QString>

// The resource picture named relative to the application folder ("syspic\logo.jpg"), or the copy
// built into the program when the file is missing or damaged.
rt::Picture LoadResourcePicture(const QString& relativeName);
