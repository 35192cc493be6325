#pragma once

#include <QApplication>

namespace rt {

// Fonts, Qt's own Chinese texts and the application's life, as the old platform set them up.
void SetUpApplication(QApplication& app);

} // namespace rt
