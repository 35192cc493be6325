#pragma once

// Each group registers its benchmarks under names that the figures at the end of a run look up.
namespace benchmarks {
void RegisterView();
void RegisterFormats();
void RegisterListing();
void RegisterSlideshow();
void RegisterCopy();
// The peak-memory benchmark runs this program again in this mode: it shows the first picture of
// `folder` in the main window and prints its peak resident set in KiB.
int ShowPictureAndReportPeak(const char* folder);
} // namespace benchmarks
