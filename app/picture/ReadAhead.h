#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace rt {

// Has the pictures that the user is likely to show next decoded ahead, while entry `index` of
// `names`, as listed in `folder`, is shown at `bound` device pixels: a window of entries in the direction of travel, as
// many as half the picture cache holds (at most eight), one entry behind unless this is a step on in
// the same direction (the entry behind is then one just passed), and the shown picture at
// the size of the next zoom in. Stepping the other way, or in another list, drops what was queued
// for the old way. A list is told from another by its names' data, which a relisting makes anew.
void ReadAheadAround(const QString& folder, const QStringList& names, int index, const QSize& bound);

} // namespace rt
