#pragma once

#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Image.h"
#include "app/runtime/controls/Lists.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"
#include "app/runtime/dialogs/CommonDialog.h"

// Command1's indices, in the order the window lays the buttons out: the left column from top to
// bottom, then the bar from left to right.
namespace CommandBar {
enum Button : int {
    Description = 3,
    About = 2,
    Exit = 1,
    ZoomIn = 4,
    ZoomOut = 5,
    StandardSize = 15,
    Next = 6,
    Previous = 7,
    Play = 8,
    Stop = 9,
    Settings = 10,
    SaveAs = 12,
    Preview = 13,
    Print = 11,
    Desktop = 14,
};
} // namespace CommandBar

// Option1's indices, the format filter from left to right.
namespace FormatFilter {
enum Option : int { AllPictures = 1, Jpeg = 2, Bmp = 3, Gif = 4, Pcx = 5, Ico = 6 };
} // namespace FormatFilter

// The main browser window: three linked lists on the left, the picture view, its command bar, the
// status line and the format filter on the right.
class Form1 : public rt::Window
{
    Q_OBJECT

public:
    Form1();

    rt::Label* Label1;
    rt::DriveListBox* Drive1;
    rt::Label* Label2;
    rt::DirListBox* Dir1;
    rt::Label* Label3;
    rt::FileListBox* File1;
    rt::Image* Image2;
    rt::Label* Label4;
    rt::ControlArray<rt::CommandButton> Command1;
    rt::PictureBox* Picture1;
    rt::Image* Image1;
    rt::Label* Label5;
    rt::Frame* Frame1;
    rt::ControlArray<rt::OptionButton> Option1;
    rt::Timer* Timer1;
    rt::Timer* Timer2;
    rt::CommonDialog* CommonDialog1;

    // The 1-based position in File1 of the current entry. Wider than the old 16 bits, so that a
    // folder of more than 32,767 pictures keeps exact positions.
    int CurrentIndex = 0;

    void Command1_Click(int index);
    void Drive1_Change();
    void Dir1_Change();
    void Option1_Click(int index);
    void File1_Click();
    void Timer1_Timer();
    void Timer2_Timer();

    void ShowEntryAtCurrentIndex();
    void SetPlaybackControls(bool playing);
    void UpdateStatusLine();

    static const QString AllPicturesPattern;

protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

private:
    void createControls();
    void connectEvents();

    void ZoomIn();
    void ZoomOut();
    void StandardSize();
    void ShowNext();
    void ShowPrevious();
    void Play();
    void StopShow();
    void SaveAsCopy();

    qint16 RoundedWidth() const;
};
