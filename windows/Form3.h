#pragma once

#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"

// The splash window: gives way to the main window after ten seconds or at a click.
class Form3 : public rt::Window
{
    Q_OBJECT

public:
    Form3();

    rt::Timer* Timer1;

    void Form_Click();
    void Timer1_Timer();

protected:
    void Form_Load() override;

private:
    void HandOver();
};
