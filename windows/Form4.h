#pragma once

#include "app/runtime/controls/TextBox.h"
#include "app/runtime/controls/Window.h"

// The description window: a fixed text that can be scrolled, selected and copied, not changed.
class Form4 : public rt::Window
{
    Q_OBJECT

public:
    Form4();

    rt::TextBox* Text1;

    // The built-in text, its lines ended by CR LF, the last one too.
    static const QString DescriptionText;

protected:
    void Form_Load() override;
};
