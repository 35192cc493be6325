#pragma once

#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Image.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"

// The preview and print window: the current picture stretched over a large frame under a line that
// names its file. In print mode its timer asks every second whether the printer is ready and prints
// the window at each Yes, until a No closes it; in preview mode only its button "打印" asks.
class Form6 : public rt::Window
{
    Q_OBJECT

public:
    Form6();

    rt::ControlArray<rt::CommandButton> Command1;
    rt::Label* Label1;
    rt::PictureBox* Picture1;
    rt::Image* Image1;
    rt::Timer* Timer1;

    void Command1_Click(int index);
    void Timer1_Timer();

protected:
    void Form_Load() override;

private:
    void createControls();
    void connectEvents();

    void AskAndPrint();

    // The printer question runs the event loop while it waits, so ticks come meanwhile.
    bool questionOpen_ = false;
};
