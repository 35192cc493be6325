#include "main_window/Form1.h"

#include "app/Module1.h"

void Form1::Play()
{
    Timer2->SetInterval(Module1::PlayInterval);
    Timer2->SetEnabled(true);
    SetPlaybackControls(true);
}

void Form1::StopShow()
{
    Timer2->SetEnabled(false);
    SetPlaybackControls(false);
}

void Form1::Timer2_Timer()
{
    if (File1->ListCount() == 0)
        return;
    // A position beyond a list the filter shortened ends the show as the last entry does.
    if (CurrentIndex >= File1->ListCount()) {
        Timer2->SetEnabled(false);
        SetPlaybackControls(false);
        return;
    }
    // A slide still being decoded keeps its place for another tick: a show never passes one unseen.
    if (Image1->PictureIsPending())
        return;
    CurrentIndex += 1;
    File1->SetListIndex(CurrentIndex - 1);
}

void Form1::SetPlaybackControls(bool playing)
{
    // A show locks the format filter and every bar command but its own two; the left column and the
    // lists stay usable.
    using CommandBar::Button;
    static const Button lockedDuringShow[] = {
        CommandBar::ZoomIn,   CommandBar::ZoomOut, CommandBar::Next,    CommandBar::Previous, CommandBar::Settings,
        CommandBar::Print,    CommandBar::SaveAs,  CommandBar::Preview, CommandBar::Desktop,  CommandBar::StandardSize,
    };
    for (const auto& [index, option] : Option1.All())
        option->SetEnabled(!playing);
    for (Button button : lockedDuringShow)
        Command1[button]->SetEnabled(!playing);
    Command1[CommandBar::Play]->SetEnabled(true);
    Command1[CommandBar::Stop]->SetEnabled(true);
}

void Form1::Timer1_Timer()
{
    UpdateStatusLine();
}

void Form1::UpdateStatusLine()
{
    const QString blanks(5, QLatin1Char(' '));
    const int count = File1->ListCount();
    const QString position = count == 0 ? QStringLiteral("0/0") : QStringLiteral("%1/%2").arg(CurrentIndex).arg(count);
    Label5->SetCaption(position + blanks + Dir1->Path() + blanks + File1->FileName());
}
