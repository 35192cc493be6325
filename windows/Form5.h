#pragma once

#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Slider.h"
#include "app/runtime/controls/Window.h"

// The settings window: the slideshow interval on a slider of ten positions, 500 ms apart, and a
// group of slideshow effects of which only the plain one can be chosen. OK and Cancel hide it, so
// the next showing finds it as it was left; its close box unloads it.
class Form5 : public rt::Window
{
    Q_OBJECT

public:
    Form5();

    rt::Frame* Frame1;
    rt::Slider* Slider1;
    rt::ControlArray<rt::Label> Label1;
    rt::Label* Label2;
    rt::Frame* Frame2;
    rt::ControlArray<rt::OptionButton> Option1;
    rt::CommandButton* Command1;
    rt::CommandButton* Command2;

    // The interval when the window was last loaded, which Cancel puts back.
    qint16 SavedInterval = 0;

    void Slider1_Change();
    void Command1_Click();
    void Command2_Click();

protected:
    void Form_Load() override;

private:
    void createControls();
    void connectEvents();
};
