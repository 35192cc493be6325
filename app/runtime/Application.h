#pragma once

#include <QApplication>

namespace rt {

// Bounds what the process's threads take, whatever the number of cores: a few threads in Qt's
// shared pool, each named, and a few memory arenas for all of them. Called first in main, before
// any thread starts.
void SetUpProcess();

// Fonts, Qt's own Chinese texts and the application's life, as the old platform set them up;
// writes that fail rather than kill the program at the file-size limit, and an orderly end at the
// signals that end a session.
void SetUpApplication(QApplication& app);

} // namespace rt
