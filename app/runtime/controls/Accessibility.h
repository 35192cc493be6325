#pragma once

namespace rt {

// Makes the runtime's own controls known to screen readers through Qt's accessibility: windows as
// frames or dialogs holding the picture they show, image controls as pictures named and described
// by their file or by what they show, picture boxes as named panes described by their picture,
// sliders by the value their position stands for, command buttons as buttons related to nothing.
// The application installs it as it sets itself up; a second call changes nothing.
void InstallAccessibility();

} // namespace rt
