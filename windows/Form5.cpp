/*
 * Lets the user set the slideshow interval kept in Module1::PlayInterval. Loading saves the
 * current interval and turns it into a slider position; moving the slider writes the new interval
 * at once, OK writes it again and Cancel puts the saved one back. Positions and milliseconds are
 * converted with one constant. The effect buttons are laid out from a table, but only the first is
 * left enabled.
 */
#include "windows/Form5.h"

#include "app/Forms.h"
#include "app/Module1.h"
#include "app/ResourcePicture.h"

#include <cmath>

namespace {
constexpr int MillisecondsPerPosition = 500;
} // namespace

Form5::Form5()
{
    SetCaption(QStringLiteral("设置"));
    SetClientSize(5610, 4050);
    SetRole(rt::WindowRole::Dialog);
    createControls();
    connectEvents();
}

void Form5::createControls()
{
    Frame1 = new rt::Frame(this, QStringLiteral("放影时间设定"), 120, 120, 5415, 1335);
    Slider1 = new rt::Slider(Frame1, 240, 480, 4935, 495);
    Slider1->SetSpokenValue(MillisecondsPerPosition, QStringLiteral("毫秒"));
    static const int labelLefts[] = {360, 853, 1346, 1839, 2332, 2825, 3318, 3811, 4304, 4800};
    // The captions are placeholders until Form_Load writes the real ones.
    for (int index = 0; index < 10; ++index) {
        Label1.Add(index, new rt::Label(Frame1, QStringLiteral("500"), labelLefts[index], 240, 270, 180,
                                        rt::LabelSizing::AutoSize));
    }
    Label2 = new rt::Label(Frame1, QStringLiteral("单位：毫秒       默认值为1000毫秒"), 600, 1080, 2970, 180,
                           rt::LabelSizing::AutoSize);

    Frame2 = new rt::Frame(this, QStringLiteral("特效设定"), 120, 1680, 5415, 1815);
    struct EffectRow { const char* caption; int left; int top; int width; };
    static const EffectRow effects[] = {
        {"一般（默认）", 240, 240, 1455}, {"从左至右", 2040, 240, 1455}, {"从右至左", 3840, 240, 1455},
        {"从上至下", 240, 600, 1095},     {"从下至上", 2040, 600, 1095}, {"从中间向两边", 3840, 600, 1455},
        {"放大", 240, 960, 975},          {"缩小", 2040, 960, 735},      {"百页窗", 3840, 960, 975},
        {"马塞克", 240, 1320, 975},       {"融化", 2040, 1320, 735},     {"随机", 3840, 1320, 1095},
    };
    for (int index = 0; index < 12; ++index) {
        const EffectRow& row = effects[index];
        // The row's place in the table is also the button's index, on which Form_Load relies to
        // leave button 0 enabled.
        Option1.Add(index, new rt::OptionButton(Frame2, QString::fromUtf8(row.caption), row.left, row.top,
                                                row.width, 375));
    }

    Command1 = new rt::CommandButton(this, QStringLiteral("确定"), 1200, 3600, 1095, 375);
    Command1->SetDefault(true);
    Command2 = new rt::CommandButton(this, QStringLiteral("取消"), 3240, 3600, 1095, 375);
    Command2->SetCancel(true);

    // Tab goes from the slider to the two buttons and then through the effects, although the
    // effects were created before the buttons.
    setTabOrder(Slider1, Command1);
    setTabOrder(Command1, Command2);
    QWidget* previous = Command2;
    for (const auto& [index, option] : Option1.All()) {
        setTabOrder(previous, option);
        previous = option;
    }
    Slider1->setFocus();
}

void Form5::connectEvents()
{
    connect(Slider1, &rt::Slider::Change, this, &Form5::Slider1_Change);
    connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
}

void Form5::Form_Load()
{
    // Saved before the slider is set, since a change of the slider makes Slider1_Change()
    // overwrite PlayInterval. As for the position, an interval of 1250 is 2.5 steps and goes to 2,
    // while 1750 is 3.5 steps and goes to 4.
    SavedInterval = Module1::PlayInterval;
    // The old conversion to a whole number sends halves to the even neighbour.
    Slider1->SetValue(static_cast<int>(std::nearbyint(double(Module1::PlayInterval) / MillisecondsPerPosition)));
    SetIcon(LoadResourcePicture(QStringLiteral("syspic\\TavrelPIC.ico")));
    // The labels run from 0 to 4500; the last addition makes 5000, still within a qint16.
    qint16 interval = 0;
    for (int index = 0; index <= 9; ++index) {
        Label1[index]->SetCaption(QString::number(interval));
        interval += MillisecondsPerPosition;
    }
    Option1[0]->SetValue(true);
    for (int index = 1; index <= 11; ++index)
        Option1[index]->SetEnabled(false);
}

void Form5::Slider1_Change()
{
    // With ten positions from 0 the highest product is 9 * 500 = 4500, so the cast loses nothing.
    Module1::PlayInterval = static_cast<qint16>(Slider1->Value() * MillisecondsPerPosition);
}

void Form5::Command1_Click()
{
    Module1::PlayInterval = static_cast<qint16>(Slider1->Value() * MillisecondsPerPosition);
    Hide();
}

void Form5::Command2_Click()
{
    Module1::PlayInterval = SavedInterval;
    Hide();
}

template class rt::WindowInstance<Form5>;

rt::WindowInstance<Form5>& Forms::Form5()
{
    static rt::WindowInstance<::Form5> instance;
    return instance;
}
