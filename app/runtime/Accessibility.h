#pragma once

namespace rt {

// Makes the runtime's own controls known to screen readers through Qt's accessibility: windows as
// frames or dialogs, image controls as pictures named and described by their file, picture boxes
// as named panes. Safe to call any number of times.
void InstallAccessibility();

} // namespace rt
