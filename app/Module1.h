#pragma once

#include <QString>
#include <QtGlobal>

// State that the windows share, read and written directly, with no notification on change.
namespace Module1 {

// Milliseconds between two slideshow steps; the slideshow takes it up at Play.
inline qint16 PlayInterval = 0;
// Full path of the picture last chosen in the main window's file list.
inline QString CurrentPicturePath;
// 1 when the preview window is opened to print, 0 when it is opened to preview.
inline qint16 PrintMode = 0;

} // namespace Module1
