#pragma once

#include <QApplication>

namespace rt {

// Fonts, Qt's own Chinese texts and the application's life, as the old platform set them up;
// writes that fail rather than kill the program at the file-size limit, and an orderly end at the
// signals that end a session.
void SetUpApplication(QApplication& app);

} // namespace rt
