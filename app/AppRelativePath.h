#pragma once

#include <QString>

// The full path of a resource named relative to the application folder ("syspic\logo.jpg"), found
// whatever the case of its letters.
QString AppRelativePath(const QString& relativeName);
