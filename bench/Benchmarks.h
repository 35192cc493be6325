#pragma once

#include <QStringList>

// Each group registers its benchmarks under names that the figures at the end of a run look up.
namespace benchmarks {
void RegisterView();
void RegisterFormats();
void RegisterListing();
void RegisterSlideshow();
void RegisterCopy();
void RegisterBombs();
void RegisterColour();
void RegisterInteraction();
// Run on an X display: the step through the X server, click to screen, beside its yardsticks.
void RegisterEndToEnd();
// The peak-memory benchmark runs this program again in this mode: it shows the first picture of
// `folder` in the main window and prints its peak resident set in KiB.
int ShowPictureAndReportPeak(const char* folder);
// The bomb benchmark runs this program again in this mode: it decodes the first of `paths` at the
// view's size while the second, if any, is prefetched, and prints its peak resident set in KiB.
int DecodePicturesAndReportPeak(const QStringList& paths);
double AllocationLimitMiB();
} // namespace benchmarks
