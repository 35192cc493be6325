#pragma once

#include <QStringList>

namespace rt {

// Sorts `names` as the lists show them: in the locale's order without regard to case, numbers by
// their value ("img2" before "img10"). Names the collation holds equal keep a fixed order, by their
// code points.
void SortNaturally(QStringList& names);

} // namespace rt
