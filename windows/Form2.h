#pragma once

#include "app/runtime/controls/Image.h"
#include "app/runtime/controls/Window.h"

// The About window: one picture at its natural size, cut off at the client area.
class Form2 : public rt::Window
{
    Q_OBJECT

public:
    Form2();

    rt::Image* Image1;

protected:
    void Form_Load() override;
};
