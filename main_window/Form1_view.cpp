/*
 * Scales the picture about its centre within width limits and steps through the file list. Both
 * zooms start from the same rounded width, and the step methods share CurrentIndex, the 1-based
 * position that ShowEntryAtCurrentIndex turns into a list row.
 */
#include "main_window/Form1.h"

#include "app/runtime/files/Paths.h"

#include <cmath>

namespace {
constexpr qint16 ZoomInUpperBound = 6450;
constexpr qint16 ZoomInLowerBound = 2114;
constexpr qint16 ZoomOutBound = 2580;
constexpr double GrowthFraction = 0.2;
constexpr double KeptFraction = 0.8;
} // namespace

qint16 Form1::RoundedWidth() const
{
    // Halves go to the even neighbour, as the old integer conversion rounded.
    return static_cast<qint16>(std::nearbyint(double(Image1->Width())));
}

void Form1::ZoomIn()
{
    const qint16 w = RoundedWidth();
    if (w >= ZoomInUpperBound)
        return;
    if (w <= ZoomInLowerBound)
        return;
    // Half the growth goes to each side, so the centre stays put: a width of 3000 at left 0
    // becomes 3600 at left -300.
    Image1->SetLeft(float(double(Image1->Left()) - (w * GrowthFraction) / 2));
    const double height = Image1->Height();
    Image1->SetTop(float(double(Image1->Top()) - (height * GrowthFraction) / 2));
    const double width = Image1->Width();
    Image1->SetWidth(float(width + w * GrowthFraction));
    Image1->SetHeight(float(double(Image1->Height()) + double(Image1->Height()) * GrowthFraction));
    Image1->Refresh();
}

void Form1::ZoomOut()
{
    const qint16 w = RoundedWidth();
    if (w <= ZoomOutBound)
        return;
    // The mirror of ZoomIn's shift: a picture 3000 wide shrinks to 2400 and its left edge moves
    // right by 300.
    Image1->SetLeft(float(double(Image1->Left()) + (w - w * KeptFraction) / 2));
    const double height = Image1->Height();
    Image1->SetTop(float(double(Image1->Top()) + (height - height * KeptFraction) / 2));
    Image1->SetWidth(float(w * KeptFraction));
    Image1->SetHeight(float(double(Image1->Height()) * KeptFraction));
    Image1->Refresh();
}

void Form1::StandardSize()
{
    Image1->SetTop(0);
    Image1->SetLeft(0);
    // This width lies above ZoomInUpperBound, so ZoomIn does nothing until the picture has been
    // zoomed out.
    Image1->SetWidth(6540);
    Image1->SetHeight(5200);
}

void Form1::ShowNext()
{
    CurrentIndex += 1;
    // On an empty list this gives 0, which ShowEntryAtCurrentIndex rejects.
    if (CurrentIndex > File1->ListCount())
        CurrentIndex = File1->ListCount();
    ShowEntryAtCurrentIndex();
}

void Form1::ShowPrevious()
{
    CurrentIndex -= 1;
    if (CurrentIndex <= 0)
        CurrentIndex = 1;
    ShowEntryAtCurrentIndex();
}

void Form1::ShowEntryAtCurrentIndex()
{
    // An empty list, or one the filter shortened below the position, holds no entry to show.
    if (CurrentIndex < 1 || CurrentIndex > File1->ListCount())
        return;
    const QString folder = Dir1->Path();
    const QString name = File1->List(CurrentIndex - 1);
    Image1->SetPicture(rt::LoadPicture(rt::JoinFolderEntry(folder, name)));
    File1->SetListIndex(CurrentIndex - 1);
}
