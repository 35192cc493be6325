#pragma once

#include <QSize>
#include <QString>

namespace rt {

class FileListBox;

// Has the pictures that the user is likely to show next decoded ahead, while `index` of `list` (in
// `folder`) is shown at `bound` device pixels: a window of entries in the direction of travel, as
// many as half the picture cache holds (at most eight), one entry behind unless this is a step on in
// the same direction (the entry behind is then one just passed), and the shown picture at
// the size of the next zoom in. Stepping the other way, another folder or another pattern drops
// what was queued for the old ones.
void ReadAheadAround(const FileListBox& list, const QString& folder, int index, const QSize& bound);

} // namespace rt
