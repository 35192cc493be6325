#pragma once

#include <QFont>

namespace rt {

// "宋体" in the given size; where it is not installed, a Song face of the CJK fonts stands in.
QFont SongFont(double pointSize);
// The default user-interface font of every window and control: Chinese in the Song face, Latin
// letters in a narrow face.
QFont DefaultUiFont();

} // namespace rt
