#pragma once

#include <QString>

// The benchmarks' inputs, made on first use in one folder and reused by later runs.
namespace inputs {

// The folder that holds them: $TAVREL_BENCH_DATA, else the build's own bench-data folder.
QString Folder();

// A 6000 x 4000 picture of photographic detail, as a baseline JPEG of quality 90, the same as a
// progressive JPEG, and as 24-bit BMP and PCX files; and a 640 x 480 JPEG.
QString BaselineJpeg();
QString ProgressiveJpeg();
QString Bmp24();
QString Pcx24();
// The same picture as a GIF of 256 colours.
QString Gif8();
QString SmallJpeg();

// The baseline JPEG with an Adobe RGB (1998) profile embedded, pixels unchanged; three copies of it
// to step through.
QString AdobeRgbJpeg();
QString AdobeRgbStepFolder();

// A folder holding only a copy of `picture`, so that opening it decodes that one file.
QString FolderWith(const QString& picture, const QString& name);
// Three copies of the baseline JPEG, to step through.
QString StepFolder();
// The baseline JPEG, then the same turned half a turn without loss, so that it decodes alike, then
// the first again: a step that changes every pixel on the screen.
QString TurnedStepFolder();
// 41 entries of the baseline JPEG, each a file name of its own, for a slideshow of 40 steps.
QString SlideshowFolder();
// 100,000 empty files with numbered names, 60,000 of them with a suffix of the six picture kinds.
QString ListingFolder();
// 100,000 empty files and 40 folders under the names real folders hold: camera and phone names,
// Chinese, dates and blanks, names in bytes that are not UTF-8, a backslash; 60,000 are pictures.
QString MixedListingFolder();

} // namespace inputs
